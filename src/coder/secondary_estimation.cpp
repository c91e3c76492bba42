#include "coder/secondary_estimation.h"

namespace vorl {

namespace {

uint32_t Agreement(const SuffixTree& t, const BlockAllocator& a, uint32_t first, uint8_t c) {
  int latest[3] = {LatestSymbol(t, a, first), LatestSymbol(t, a, first + 1), LatestSymbol(t, a, first + 2)};
  return AgreementBits(latest, c);
}

inline uint32_t Min(uint32_t x, uint32_t y) { return x < y ? x : y; }

}  // namespace

uint32_t DistanceCode(uint32_t maxOrder1, uint32_t order) {
  uint32_t delta = maxOrder1 - order;
  // Distances 0 to 3 keep their own code and larger ones share one in pairs: 4 and 5 give 5, 6 and
  // 7 give 6, and 56 or more gives 31, which still fits below the crowd bit in SparseIndex.
  return delta <= 3 ? delta : Min(delta / 2 + 3, 31);
}

double RefineDeterministic(TableFamilies& f, Refinement& rf, const DeterministicDecision& dc, const SparseFeatures& sp,
                           const SuffixTree& t, const BlockAllocator& a) {
  // Without sparse contexts Sparse and Mix then stay null, which makes Refine and AdaptRefinement
  // skip the mixing.
  rf = Refinement{};
  const uint32_t order0 = SlotOrder(t, 0);
  if (sp.InUse) {
    rf.Sparse = &f.SparseTables[SparseIndex(dc.SparsePairIndex, false, sp.Crowd, DistanceCode(t.MaxOrder1, order0))];
    rf.Mix = &f.MixTables[dc.SparsePairIndex];
  }
  rf.Main = &f.MainTables[MainTableIndex(0, order0, Agreement(t, a, dc.FirstOrdinary, dc.Symbol))];
  return Refine(rf, dc.MainProbability, dc.SparseProbability);
}

CandidateOrigin OriginOfRow(TableFamilies& f, const SuffixTree& t, const BlockAllocator& a, uint32_t slot,
                            AgreementTable& agreement) {
  const uint32_t order = SlotOrder(t, slot);
  int latest[3];
  for (uint32_t b = 0; b < 3; b++) latest[b] = LatestSymbol(t, a, slot + 1 + b);
  agreement.Set(latest);
  // The next Set on the same agreement table changes what this origin reads, so finish with one
  // row before preparing another.
  return CandidateOrigin{f.MainTables + MainTableIndex(0, order, 0), DistanceCode(t.MaxOrder1, order), agreement.Bits};
}

}  // namespace vorl
