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
  const float xm = static_cast<float>(dc.MainProbability);
  const float xs = static_cast<float>(dc.SparseProbability);
  if (sp.InUse) {
    uint32_t index = 128 * dc.SparsePairIndex + 64 * (dc.Candidate ? 1 : 0) + 32 * (sp.Crowd ? 1 : 0) +
                     DistanceCode(t.MaxOrder1, SlotOrder(t, dc.Slot));
    rf.Sparse = &f.SparseTables[index];
    rf.pA = Predict(*rf.Sparse, xs, xm);
  }
  if (!dc.Candidate) {
    rf.Main = &f.MainTables[8 * Min(SlotOrder(t, 0), 15) + Agreement(t, a, dc.FirstOrdinary, dc.Symbol)];
  } else if (dc.RemainingScale != 0) {
    uint32_t i = dc.Slot;
    rf.Main = &f.MainTables[MainIndexOfCandidate(dc.ExcludedCount, SlotOrder(t, i), Agreement(t, a, i + 1, dc.Symbol))];
  }
  rf.pC = rf.Main != nullptr ? Predict(*rf.Main, xm, xs) : dc.MainProbability;
  if (!sp.InUse) return rf.pC;
  rf.Mix = &f.MixTables[dc.SparsePairIndex];
  rf.w = Predict(*rf.Mix, static_cast<float>(rf.pC), static_cast<float>(rf.pA));
  return (1 - rf.w) * rf.pA + rf.w * rf.pC;
}

void AdaptRefinement(Refinement& rf, bool hit) {
  if (rf.Main != nullptr) Adapt(*rf.Main, hit);
  if (rf.Sparse == nullptr) return;
  Adapt(*rf.Sparse, hit);
  double mixed = (rf.pC + rf.pA) * rf.w;
  bool target = hit ? mixed > rf.pA : mixed < rf.pA;
  Adapt(*rf.Mix, target);
}
