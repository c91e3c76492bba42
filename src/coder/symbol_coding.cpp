#include "coder/symbol_coding.h"

#include "coder/secondary_estimation.h"

namespace {

constexpr uint32_t FullScale = 16777214;  // 2^24 − 2: the first decision's total is 2^24
constexpr uint32_t UniformTotal = 1u << 24;
constexpr uint32_t SparseLookupAfter = 4;

// One binary decision with probability p of a hit, at resolution R: a hit is
// the interval [0, F + 1), a miss [F + 1, R + 2), out of R + 2, so both are at
// least one unit wide whatever p is. The tables adapt to the outcome before it
// is coded.
//
// `decoding` is the coder's side. The loops over the candidates are made once
// for each side and pass it as a constant, which keeps the other side's tests
// and state out of them; the rest passes bc.Decoding.
template <typename AdaptTables>
bool CodeDecision(ByteCoder& bc, bool decoding, uint8_t actual, uint8_t c, double p, uint32_t r, uint32_t* f,
                  AdaptTables adapt) {
  uint32_t split = r == 0 ? 0 : static_cast<uint32_t>(r * p);
  if (split > r) split = r;
  bool hit = decoding ? DecodeTarget(bc.Decoder, r + 2) < split + 1 : actual == c;
  adapt(hit);
  uint32_t cum = hit ? 0 : split + 1;
  uint32_t freq = hit ? split + 1 : r - split + 1;
  if (decoding)
    DecodeUpdate(bc.Decoder, cum, freq, r + 2);
  else
    Encode(bc.Encoder, cum, freq, r + 2);
  *f = split;
  return hit;
}

// The decoded byte goes into the data buffer; the coding loop writes it out
// once the position is complete.
void Emit(Model& m, uint8_t c) { m.Data.Start[m.Data.Cur] = c; }

void Found(Model& m, bool decoding, uint8_t c, uint32_t order, uint32_t slot) {
  if (decoding) Emit(m, c);
  m.Est.Outcome.CodedOrder = order;
  m.Est.Outcome.CodedSlot = slot;
}

// The bytes left after every listed candidate was refused, numbered in
// increasing value; number k is the interval [⌊k·2^24/n⌋, + ⌊2^24/n⌋).
void CodeUniform(Model& m, ByteCoder& bc, const bool excluded[256], uint32_t u) {
  uint32_t n = 256 - u;
  uint32_t freq = UniformTotal / n;
  auto cumOf = [n](uint32_t k) { return static_cast<uint32_t>((uint64_t{k} << 24) / n); };
  if (!bc.Decoding) {
    uint8_t actual = m.Data.Start[m.Data.Cur];
    uint32_t k = 0;
    for (uint32_t b = 0; b < actual; b++) k += excluded[b] ? 0 : 1;
    Encode(bc.Encoder, cumOf(k), freq, UniformTotal);
  } else {
    uint32_t v = DecodeTarget(bc.Decoder, UniformTotal);
    if (v >= UniformTotal) {
      // A code past every interval: no encoder wrote it.
      bc.Fault = "Wrong data in order(-1): char code is greater than 255.";
      return;
    }
    uint32_t k = static_cast<uint32_t>((uint64_t{v} * n) >> 24);
    while (k + 1 < n && cumOf(k + 1) <= v) k++;  // a target in a gap belongs to the lower neighbour
    uint32_t b = 0;
    for (uint32_t left = k;; b++) {
      if (excluded[b]) continue;
      if (left == 0) break;
      left--;
    }
    Emit(m, static_cast<uint8_t>(b));
    DecodeUpdate(bc.Decoder, cumOf(k), freq, UniformTotal);
  }
  m.Est.Outcome.CodedOrder = NotCoded;
  m.Est.Outcome.CodedSlot = NotCoded;
}

// Where the candidates of one ordinary row come from.
struct RowOrigin {
  uint32_t Row, Slot, Order;
  uint32_t OrderPart;        // the order's part of the main-table index
  uint32_t SparseDistance;   // the order's part of the sparse-table index
  const uint8_t* Agreement;  // per byte: which of the three contexts below saw it last
};

// Row j's origin; its agreement bits go into `agreement`.
void EnterRowOrigin(RowOrigin& o, const SuffixTree& t, const BlockAllocator& a, const PositionEstimate& pe, uint32_t j,
                    AgreementTable& agreement) {
  uint32_t i = pe.FirstOrdinary + j;
  o.Row = j;
  o.Slot = i;
  o.Order = SlotOrder(t, i);
  o.OrderPart = MainIndexOfCandidate(0, o.Order, 0);
  o.SparseDistance = DistanceCode(t.MaxOrder1, o.Order);
  int latest[3];
  for (uint32_t b = 0; b < 3; b++) latest[b] = LatestSymbol(t, a, i + 1 + b);
  agreement.Set(latest);
  o.Agreement = agreement.Bits;
}

// 255 bytes were refused: the one left is the byte.
void FoundLastByte(Model& m, ByteCoder& bc, const bool excluded[256]) {
  uint32_t last = 0;
  while (excluded[last]) last++;
  const SuffixTree& t = m.Tree;
  bool rootListsAll = NodeAt(m.Alloc, t.Root)->K == 256;
  Found(m, bc.Decoding, static_cast<uint8_t>(last), rootListsAll ? 0 : NotCoded,
        rootListsAll ? t.Set.SlotCount - 1 : NotCoded);
}

// One byte asked about, and its row.
struct Candidate {
  uint8_t Symbol;
  const RowOrigin* From;
};

// The candidates of a position, as the decisions with sparse contexts take
// them: the bytes of the ordinary rows, deepest row first and in list order
// within a row, each byte once. The caller holds on to the last candidate
// while it asks for the next, so a row entered goes into whichever of two
// origins that candidate does not use.
class CandidateWalk {
 public:
  CandidateWalk(const SuffixTree& t, const BlockAllocator& a, const PositionEstimate& pe, AgreementTable agreement[2])
      : t_(t), a_(a), pe_(pe), agreement_(agreement) {}

  __attribute__((always_inline)) bool Next(const bool excluded[256], Candidate* out) {
    for (;;) {
      while (entry_ == list_.K) {
        if (row_ == pe_.Rows) return false;
        EnterRow(row_++);
      }
      uint8_t c = list_.Symbol(entry_++);
      if (excluded[c]) continue;
      out->Symbol = c;
      out->From = &origins_[current_];
      returned_ = current_;
      return true;
    }
  }

 private:
  __attribute__((noinline)) void EnterRow(uint32_t j) {
    list_ = ListOf(a_, NodeAt(a_, t_.Set.Slots[pe_.FirstOrdinary + j].Node));
    entry_ = 0;
    current_ = 1 - returned_;
    EnterRowOrigin(origins_[current_], t_, a_, pe_, j, agreement_[current_]);
  }

  const SuffixTree& t_;
  const BlockAllocator& a_;
  const PositionEstimate& pe_;
  AgreementTable* agreement_;
  uint32_t row_ = 0;
  SymbolList list_{nullptr, 0};
  uint32_t entry_ = 0;
  RowOrigin origins_[2];
  int current_ = 0, returned_ = 1;
};

// The candidate decisions of a position without sparse contexts, after the
// run if it had one, and the uniform code for a byte no candidate was. Only
// the main table takes part, read along its row 0.
//
// On data the contexts do not predict, a position makes a hundred decisions
// and more, each waiting for the table cells the one before has just moved.
// The next candidate of the row and its input x_m (the sum over the rows, two
// divisions) do not depend on this decision but for a hit, which ends the
// walk: they are worked out first, so that they run beside the tables' chain.
template <bool Decoding>
void CodeMainCandidates(Model& m, ByteCoder& bc, const PositionEstimate& pe, uint8_t actual, bool excluded[256],
                        uint32_t u, uint32_t r, double remainingMain) {
  const Estimator& e = m.Est;
  const SuffixTree& t = m.Tree;
  const BlockAllocator& a = m.Alloc;
  const float* const votes = e.HighOrderVotes;
  const double share = pe.UniformShare, total = pe.Total;
  RowOrigin o;
  for (uint32_t j = 0; j < pe.Rows; j++) {
    const SymbolList list = ListOf(a, NodeAt(a, t.Set.Slots[pe.FirstOrdinary + j].Node));
    EnterRowOrigin(o, t, a, pe, j, m.RowAgreement[0]);  // the row before is done with: one table serves
    // The tables for this row's order and the bytes refused so far; the
    // agreement of the byte picks one of them.
    InterpolationTable* tables = m.Tables.MainTables + o.OrderPart + MainIndexOfCandidate(u, 0, 0);
    // CandidateProbability with the row's parts in locals.
    const double* const weights = e.ContextWeights + j;
    const float* const relFreq = e.RelFreq + j * 256;
    const uint32_t rows = pe.Rows - j;
    auto probability = [&](uint8_t c) { return RowsProbability(weights, relFreq, rows, votes, share, total, c); };
    // A row lists a byte once: this row's decisions exclude none of its later bytes.
    const uint8_t* const symbols = list.Block;
    const uint32_t k = list.K;
    uint32_t entry = 0;
    while (entry < k && excluded[symbols[entry]]) entry++;
    if (entry == k) continue;
    uint8_t c = symbols[entry++];
    double pc = probability(c);
    double xm = pc / remainingMain;
    for (;;) {
      while (entry < k && excluded[symbols[entry]]) entry++;
      const bool more = entry < k;
      uint8_t next = 0;
      double pcNext = 0, xmNext = 0;
      if (more) {
        next = symbols[entry++];
        pcNext = probability(next);
        xmNext = pcNext / (remainingMain - pc);
      }
      InterpolationTable* table = r != 0 ? &tables[o.Agreement[c]] : nullptr;
      double p = table != nullptr ? Predict(*table, static_cast<float>(xm), 0.0f) : xm;
      uint32_t f;
      bool hit = CodeDecision(bc, Decoding, actual, c, p, r, &f, [table, p](bool h) {
        if (table != nullptr) Adapt(*table, p, h);
      });
      if (hit) return Found(m, Decoding, c, o.Order, o.Slot);
      excluded[c] = true;
      remainingMain -= pc;
      if (u < 7) tables += MainIndexOfCandidate(u + 1, 0, 0) - MainIndexOfCandidate(u, 0, 0);  // fixed from 7 on
      u++;
      r -= f;
      if (u == 255) return FoundLastByte(m, bc, excluded);
      if (!more) break;
      c = next;
      pc = pcNext;
      xm = xmNext;
    }
  }
  CodeUniform(m, bc, excluded, u);
}

// The candidate decisions of a position with sparse contexts in use, after
// the run if it had one, and the uniform code for a byte no candidate was.
template <bool Decoding>
void CodeCandidates(Model& m, ByteCoder& bc, const PositionEstimate& pe, const SparseFeatures& sp, uint8_t actual,
                    bool excluded[256], uint32_t u, uint32_t r, double remainingMain, double remainingSparse) {
  Estimator& e = m.Est;
  const SuffixTree& t = m.Tree;
  const BlockAllocator& a = m.Alloc;
  uint32_t f;
  CandidateWalk walk(t, a, pe, m.RowAgreement);
  Candidate cur, next;
  bool have = walk.Next(excluded, &cur);
  double pc = have ? CandidateProbability(e, pe, cur.From->Row, cur.Symbol) : 0;
  double xm = have ? pc / remainingMain : 0;
  while (have) {
    // The next candidate and its probability do not depend on this decision
    // but for the exclusion of this byte, which only a hit (ending the walk)
    // undoes; working them out first keeps the division off the tables' path.
    excluded[cur.Symbol] = true;
    bool more = walk.Next(excluded, &next);
    double pcNext = more ? CandidateProbability(e, pe, next.From->Row, next.Symbol) : 0;
    double xmNext = more ? pcNext / (remainingMain - pc) : 0;
    const uint8_t c = cur.Symbol;
    // Searching every sparse node is cheaper for the first few candidates;
    // a position that goes on past them sums every byte's values at once.
    if (!e.Sparse.Built && u >= SparseLookupAfter) BuildSparseLookup(e.Sparse, e.SparseWeights);
    SparseEstimate spc = e.Sparse.Built ? LookUpSparseProbability(e, pe, c) : SparseProbability(e, pe, c);
    const double ps = spc.Probability;
    // The tables, as RefineProbability chooses them, from the row's parts.
    const RowOrigin& o = *cur.From;
    Refinement rf;
    if (r != 0) rf.Main = &m.Tables.MainTables[o.OrderPart + MainIndexOfCandidate(u, 0, 0) + o.Agreement[c]];
    rf.Sparse = &m.Tables.SparseTables[SparseIndex(spc.PairIndex, true, sp.Crowd, o.SparseDistance)];
    rf.Mix = &m.Tables.MixTables[spc.PairIndex];
    double p = Refine(rf, xm, ps / remainingSparse);
    bool hit = CodeDecision(bc, Decoding, actual, c, p, r, &f, [&](bool h) { AdaptRefinement(rf, h); });
    if (hit) {
      excluded[c] = false;
      return Found(m, Decoding, c, cur.From->Order, cur.From->Slot);
    }
    remainingMain -= pc;
    remainingSparse -= ps;
    u++;
    r -= f;
    if (u == 255) return FoundLastByte(m, bc, excluded);
    have = more;
    cur = next;
    pc = pcNext;
    xm = xmNext;
  }
  CodeUniform(m, bc, excluded, u);
}

}  // namespace

void CodeNextByte(Model& m, ByteCoder& bc) {
  Estimator& e = m.Est;
  const SuffixTree& t = m.Tree;
  const BlockAllocator& a = m.Alloc;
  PositionEstimate pe;
  EstimatePosition(e, pe, t, m.Sparse, a, m.Data, m.BytesDone);
  SparseFeatures sp{pe.SparseInUse, m.Sparse.sListInUse > e.SparseCapacity / 2};
  const uint8_t actual = bc.Decoding ? 0 : m.Data.Start[m.Data.Cur];
  auto sparseOf = [&](uint8_t c) {
    return pe.SparseInUse ? SparseProbability(e, pe, c) : SparseEstimate{0, NoSparsePair};
  };

  uint32_t u = 0;
  uint32_t r = FullScale;
  double remainingMain = 1, remainingSparse = 1;
  Refinement rf;
  uint32_t f;

  if (pe.HasRun) {
    uint8_t s = pe.DeterministicSymbol;
    Decision dc;
    dc.Symbol = s;
    dc.MainProbability = DeterministicProbability(pe);
    SparseEstimate sps = sparseOf(s);
    dc.SparseProbability = sps.Probability;
    dc.SparsePairIndex = sps.PairIndex;
    dc.Slot = 0;
    dc.FirstOrdinary = pe.FirstOrdinary;
    double p = RefineProbability(m.Tables, rf, dc, sp, t, a);
    if (CodeDecision(bc, bc.Decoding, actual, s, p, r, &f, [&](bool hit) { AdaptRefinement(rf, hit); }))
      return Found(m, bc.Decoding, s, pe.Order0, 0);
    u = 1;
    r = FullScale - f;
    remainingMain = 1 - dc.MainProbability;
    remainingSparse = 1 - sps.Probability;
  }

  // The bytes refused so far, cleared only for a position that gets this far:
  // the deterministic symbol when its decision missed.
  bool excluded[256] = {};
  if (pe.HasRun) excluded[pe.DeterministicSymbol] = true;
  FillRelFreq(e, pe, t, a);
  if (pe.SparseInUse) {
    if (bc.Decoding)
      CodeCandidates<true>(m, bc, pe, sp, actual, excluded, u, r, remainingMain, remainingSparse);
    else
      CodeCandidates<false>(m, bc, pe, sp, actual, excluded, u, r, remainingMain, remainingSparse);
  } else {
    if (bc.Decoding)
      CodeMainCandidates<true>(m, bc, pe, actual, excluded, u, r, remainingMain);
    else
      CodeMainCandidates<false>(m, bc, pe, actual, excluded, u, r, remainingMain);
  }
}
