#include "coder/secondary_estimation.h"

namespace {

uint32_t Agreement(const SuffixTree& t, const BlockAllocator& a, uint32_t first, uint8_t c) {
  int latest[3] = {LatestSymbol(t, a, first), LatestSymbol(t, a, first + 1), LatestSymbol(t, a, first + 2)};
  return AgreementBits(latest, c);
}

inline uint32_t Min(uint32_t x, uint32_t y) { return x < y ? x : y; }

}  // namespace

uint32_t DistanceCode(uint32_t maxOrder1, uint32_t order) {
  uint32_t delta = maxOrder1 - order;
  return delta <= 3 ? delta : Min(delta / 2 + 3, 31);
}

double RefineProbability(TableFamilies& f, Refinement& rf, const Decision& dc, const SparseFeatures& sp,
                         const SuffixTree& t, const BlockAllocator& a) {
  rf = Refinement{};
  if (sp.InUse) {
    uint32_t distance = DistanceCode(t.MaxOrder1, SlotOrder(t, dc.Slot));
    rf.Sparse = &f.SparseTables[SparseIndex(dc.SparsePairIndex, dc.Candidate, sp.Crowd, distance)];
    rf.Mix = &f.MixTables[dc.SparsePairIndex];
  }
  if (!dc.Candidate) {
    rf.Main = &f.MainTables[8 * Min(SlotOrder(t, 0), 15) + Agreement(t, a, dc.FirstOrdinary, dc.Symbol)];
  } else if (dc.RemainingScale != 0) {
    uint32_t i = dc.Slot;
    rf.Main = &f.MainTables[MainIndexOfCandidate(dc.ExcludedCount, SlotOrder(t, i), Agreement(t, a, i + 1, dc.Symbol))];
  }
  return Refine(rf, dc.MainProbability, dc.SparseProbability);
}
