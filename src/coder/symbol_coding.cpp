#include "coder/symbol_coding.h"

#include <cassert>

#include "coder/secondary_estimation.h"

namespace vorl {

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
  assert(u < 255);  // 255 refusals leave one byte, which needs no code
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

// 255 bytes were refused: the one left is the byte.
void FoundLastByte(Model& m, ByteCoder& bc, const bool excluded[256]) {
  uint32_t last = 0;
  while (excluded[last]) last++;
  const SuffixTree& t = m.Tree;
  bool rootListsAll = NodeAt(m.Alloc, t.Root)->K == 256;
  Found(m, bc.Decoding, static_cast<uint8_t>(last), rootListsAll ? 0 : NotCoded,
        rootListsAll ? t.Set.SlotCount - 1 : NotCoded);
}

// What the decisions of a position have left: the bytes refused so far (u),
// the resolution R, and the main-model and sparse-context probability of the
// bytes not yet refused.
struct Remaining {
  uint32_t U = 0;
  uint32_t R = FullScale;
  double Main = 1, Sparse = 1;
};

// The candidates of one ordinary row: the bytes of its list that no earlier
// decision refused, in list order.
struct RowCandidates {
  const uint8_t* Symbols;
  uint32_t K;
  uint32_t Entry;

  // Moves on to the next byte of the row not refused yet; false past the
  // row's end. The byte is then Symbols[Entry - 1].
  bool Next(const bool excluded[256]) {
    while (Entry < K && excluded[Symbols[Entry]]) Entry++;
    return Entry++ < K;
  }
};

RowCandidates CandidatesOfRow(const Model& m, uint32_t slot) {
  const SymbolList list = ListOf(m.Alloc, NodeAt(m.Alloc, m.Tree.Set.Slots[slot].Node));
  return RowCandidates{list.Block, list.K, 0};
}

// The sparse-context probability of a candidate. Searching every sparse node
// is cheaper for the first few candidates; a position that goes on past them
// sums every byte's values at once.
SparseEstimate CandidateSparseEstimate(Estimator& e, const PositionEstimate& pe, uint32_t u, uint8_t c) {
  if (!e.Sparse.Built && u >= SparseLookupAfter) BuildSparseLookup(e.Sparse, e.SparseWeights);
  return e.Sparse.Built ? LookUpSparseProbability(e, pe, c) : SparseProbability(e, pe, c);
}

// The candidate decisions of a position, after the run if it had one, and the
// uniform code for a byte no candidate was: the bytes of the ordinary rows,
// deepest row first and in list order within a row, each byte once. With
// sparse contexts in use each decision refines x_m and x_s through all three
// table families; without, only the main table takes part, read along its
// row 0.
//
// On data the contexts do not predict, a position makes a hundred decisions
// and more, each waiting for the table cells the one before has just moved.
// The next candidate of the row and its input x_m (the sum over the rows, two
// divisions) do not depend on this decision but for a hit, which ends the
// walk: they are worked out first, so that they run beside the tables' chain.
template <bool Decoding, bool Sparse>
void CodeCandidates(Model& m, ByteCoder& bc, const PositionEstimate& pe, const SparseFeatures& sp, uint8_t actual,
                    bool excluded[256], Remaining left) {
  Estimator& e = m.Est;
  TableFamilies& tables = m.Tables;
  const float* const votes = e.HighOrderVotes;
  const double share = pe.UniformShare, total = pe.Total;
  for (uint32_t j = 0; j < pe.Rows; j++) {
    const uint32_t slot = pe.FirstOrdinary + j;
    RowCandidates row = CandidatesOfRow(m, slot);
    if (!row.Next(excluded)) continue;
    uint8_t c = row.Symbols[row.Entry - 1];
    // The row before is done with: one agreement table serves.
    const CandidateOrigin origin = OriginOfRow(tables, m.Tree, m.Alloc, slot, m.RowAgreement);
    // The row's parts of a candidate's main-model probability.
    const double* const weights = e.ContextWeights + j;
    const float* const relFreq = e.RelFreq + j * 256;
    const uint32_t rows = pe.Rows - j;
    auto probability = [&](uint8_t b) { return RowsProbability(weights, relFreq, rows, votes, share, total, b); };
    double pc = probability(c);
    double xm = pc / left.Main;
    for (;;) {
      // A row lists a byte once: this decision refuses none of its later bytes.
      const bool more = row.Next(excluded);
      uint8_t next = 0;
      double pcNext = 0, xmNext = 0;
      if (more) {
        next = row.Symbols[row.Entry - 1];
        pcNext = probability(next);
        xmNext = pcNext / (left.Main - pc);
      }
      double ps = 0;
      uint32_t f;
      bool hit;
      if constexpr (Sparse) {
        const SparseEstimate spc = CandidateSparseEstimate(e, pe, left.U, c);
        ps = spc.Probability;
        Refinement rf = CandidateRefinement(tables, origin, left.U, left.R, c, spc.PairIndex, sp);
        double p = Refine(rf, xm, ps / left.Sparse);
        hit = CodeDecision(bc, Decoding, actual, c, p, left.R, &f, [&](bool h) { AdaptRefinement(rf, h); });
      } else {
        InterpolationTable* table = CandidateMainTable(origin, left.U, left.R, c);
        const double p = table != nullptr ? PredictAlone(*table, static_cast<float>(xm)) : xm;
        hit = CodeDecision(bc, Decoding, actual, c, p, left.R, &f, [table, p](bool h) {
          if (table != nullptr) AdaptAlone(*table, p, h);
        });
      }
      if (hit) return Found(m, Decoding, c, SlotOrder(m.Tree, slot), slot);
      excluded[c] = true;
      left.Main -= pc;
      left.Sparse -= ps;
      left.U++;
      left.R -= f;
      if (left.U == 255) return FoundLastByte(m, bc, excluded);
      if (!more) break;
      c = next;
      pc = pcNext;
      xm = xmNext;
    }
  }
  CodeUniform(m, bc, excluded, left.U);
}

template <bool Decoding>
void CodeCandidates(Model& m, ByteCoder& bc, const PositionEstimate& pe, const SparseFeatures& sp, uint8_t actual,
                    bool excluded[256], const Remaining& left) {
  if (sp.InUse)
    CodeCandidates<Decoding, true>(m, bc, pe, sp, actual, excluded, left);
  else
    CodeCandidates<Decoding, false>(m, bc, pe, sp, actual, excluded, left);
}

}  // namespace

void CodeNextByte(Model& m, ByteCoder& bc) {
  Estimator& e = m.Est;
  PositionEstimate pe;
  EstimatePosition(e, pe, m.Tree, m.Sparse, m.Alloc, m.Data, m.BytesDone);
  SparseFeatures sp{pe.SparseInUse, m.Sparse.sListInUse > e.SparseCapacity / 2};
  const uint8_t actual = bc.Decoding ? 0 : m.Data.Start[m.Data.Cur];
  Remaining left;

  if (pe.HasRun) {
    DeterministicDecision dc;
    dc.Symbol = pe.DeterministicSymbol;
    dc.MainProbability = DeterministicProbability(pe);
    const SparseEstimate sps = pe.SparseInUse ? SparseProbability(e, pe, dc.Symbol) : SparseEstimate{0, NoSparsePair};
    dc.SparseProbability = sps.Probability;
    dc.SparsePairIndex = sps.PairIndex;
    dc.FirstOrdinary = pe.FirstOrdinary;
    Refinement rf;
    double p = RefineDeterministic(m.Tables, rf, dc, sp, m.Tree, m.Alloc);
    uint32_t f;
    if (CodeDecision(bc, bc.Decoding, actual, dc.Symbol, p, left.R, &f, [&](bool hit) { AdaptRefinement(rf, hit); }))
      return Found(m, bc.Decoding, dc.Symbol, pe.Order0, 0);
    left.U = 1;
    left.R -= f;
    left.Main -= dc.MainProbability;
    left.Sparse -= sps.Probability;
  }

  // The bytes refused so far, cleared only for a position that gets this far:
  // the deterministic symbol when its decision missed.
  bool excluded[256] = {};
  if (pe.HasRun) excluded[pe.DeterministicSymbol] = true;
  FillRelFreq(e, pe, m.Tree, m.Alloc);
  if (bc.Decoding)
    CodeCandidates<true>(m, bc, pe, sp, actual, excluded, left);
  else
    CodeCandidates<false>(m, bc, pe, sp, actual, excluded, left);
}

}  // namespace vorl
