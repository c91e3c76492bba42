#include "coder/symbol_coding.h"

#include "coder/secondary_estimation.h"
#include "driver/console.h"

namespace {

constexpr uint32_t FullScale = 16777214;  // 2^24 − 2: the first decision's total is 2^24
constexpr uint32_t UniformTotal = 1u << 24;
constexpr uint32_t SparseLookupAfter = 4;

// One binary decision with probability p of a hit, at resolution R: a hit is
// the interval [0, F + 1), a miss [F + 1, R + 2), out of R + 2, so both are at
// least one unit wide whatever p is. The tables adapt to the outcome before it
// is coded.
template <typename AdaptTables>
bool CodeDecision(ByteCoder& bc, uint8_t actual, uint8_t c, double p, uint32_t r, uint32_t* f, AdaptTables adapt) {
  uint32_t split = r == 0 ? 0 : static_cast<uint32_t>(r * p);
  if (split > r) split = r;
  bool hit = bc.Decoding ? DecodeTarget(bc.Decoder, r + 2) < split + 1 : actual == c;
  adapt(hit);
  uint32_t cum = hit ? 0 : split + 1;
  uint32_t freq = hit ? split + 1 : r - split + 1;
  if (bc.Decoding)
    DecodeUpdate(bc.Decoder, cum, freq, r + 2);
  else
    Encode(bc.Encoder, cum, freq, r + 2);
  *f = split;
  return hit;
}

void Emit(Model& m, ByteCoder& bc, uint8_t c) {
  m.Data.Start[m.Data.Cur] = c;
  putc_unlocked(c, bc.OutputFile);
}

void Found(Model& m, ByteCoder& bc, uint8_t c, uint32_t order, uint32_t slot) {
  if (bc.Decoding) Emit(m, bc, c);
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
    if (v >= UniformTotal) Fatal(-10, "Wrong data in order(-1): char code is greater than 255.");
    uint32_t k = static_cast<uint32_t>((uint64_t{v} * n) >> 24);
    while (k + 1 < n && cumOf(k + 1) <= v) k++;  // a target in a gap belongs to the lower neighbour
    uint32_t b = 0;
    for (uint32_t left = k;; b++) {
      if (excluded[b]) continue;
      if (left == 0) break;
      left--;
    }
    Emit(m, bc, static_cast<uint8_t>(b));
    DecodeUpdate(bc.Decoder, cumOf(k), freq, UniformTotal);
  }
  m.Est.Outcome.CodedOrder = NotCoded;
  m.Est.Outcome.CodedSlot = NotCoded;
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

  bool excluded[256] = {};
  uint32_t u = 0;
  uint32_t r = FullScale;
  double remainingMain = 1, remainingSparse = 1;
  Refinement rf;
  uint32_t f;

  if (pe.HasRun) {
    uint8_t s = pe.DeterministicSymbol;
    Decision dc;
    dc.Symbol = s;
    dc.MainProbability = DeterministicProbability(e, pe, t, a);
    SparseEstimate sps = sparseOf(s);
    dc.SparseProbability = sps.Probability;
    dc.SparsePairIndex = sps.PairIndex;
    dc.Slot = 0;
    dc.FirstOrdinary = pe.FirstOrdinary;
    double p = RefineProbability(m.Tables, rf, dc, sp, t, a);
    if (CodeDecision(bc, actual, s, p, r, &f, [&](bool hit) { AdaptRefinement(rf, hit); }))
      return Found(m, bc, s, pe.Order0, 0);
    excluded[s] = true;
    u = 1;
    r = FullScale - f;
    remainingMain = 1 - dc.MainProbability;
    remainingSparse = 1 - sps.Probability;
  }

  FillRelFreq(e, pe, t, a);
  InterpolationTable* mainTables = m.Tables.MainTables;
  for (uint32_t j = 0; j < pe.Rows; j++) {
    uint32_t i = pe.FirstOrdinary + j;
    SymbolList list = ListOf(a, NodeAt(a, t.Set.Node[i]));
    uint32_t order = SlotOrder(t, i);
    int latest[3] = {LatestSymbol(t, a, i + 1), LatestSymbol(t, a, i + 2), LatestSymbol(t, a, i + 3)};
    for (uint32_t x = 0; x < list.K; x++) {
      uint8_t c = list.Symbol(x);
      if (excluded[c]) continue;
      double pc = CandidateProbability(e, pe, j, c);
      double ps = 0;
      bool hit;
      if (!pe.SparseInUse) {
        // Only the main table takes part, read along its row 0.
        double xm = pc / remainingMain;
        InterpolationTable* table = r != 0 ? &mainTables[MainIndexOfCandidate(u, order, AgreementBits(latest, c))] : nullptr;
        double p = table != nullptr ? Predict(*table, static_cast<float>(xm), 0.0f) : xm;
        hit = CodeDecision(bc, actual, c, p, r, &f, [table](bool h) {
          if (table != nullptr) Adapt(*table, h);
        });
      } else {
        // Searching every sparse node is cheaper for the first few candidates;
        // a position that goes on past them gets its lookup by byte.
        if (!e.Sparse.Built && u >= SparseLookupAfter) BuildSparseLookup(e.Sparse);
        SparseEstimate spc = e.Sparse.Built ? LookUpSparseProbability(e, pe, c) : SparseProbability(e, pe, c);
        ps = spc.Probability;
        Decision dc;
        dc.Candidate = true;
        dc.Symbol = c;
        dc.MainProbability = pc / remainingMain;
        dc.SparseProbability = ps / remainingSparse;
        dc.SparsePairIndex = spc.PairIndex;
        dc.Slot = i;
        dc.ExcludedCount = u;
        dc.RemainingScale = r;
        double p = RefineProbability(m.Tables, rf, dc, sp, t, a);
        hit = CodeDecision(bc, actual, c, p, r, &f, [&](bool h) { AdaptRefinement(rf, h); });
      }
      if (hit) return Found(m, bc, c, order, i);
      remainingMain -= pc;
      remainingSparse -= ps;
      u++;
      r -= f;
      excluded[c] = true;
      if (u == 255) {
        // One byte is left, and it is the byte.
        uint32_t last = 0;
        while (excluded[last]) last++;
        bool rootListsAll = NodeAt(a, t.Root)->K == 256;
        return Found(m, bc, static_cast<uint8_t>(last), rootListsAll ? 0 : NotCoded,
                     rootListsAll ? t.Set.SlotCount - 1 : NotCoded);
      }
    }
  }
  CodeUniform(m, bc, excluded, u);
}
