// Refinement of each binary decision's probability: the main-model
// probability x_m and the sparse-context probability x_s go through one table
// of MainTables and one of SparseTables, chosen by features of the decision,
// and a table of MixTables gives the weight with which the two refined values
// are mixed. Without sparse contexts in use only MainTables takes part.
#pragma once
#include <cstdint>

#include "coder/interpolation_table.h"
#include "context/suffix_tree.h"

namespace vorl {

// The deterministic decision: the byte the run predicts, with its probabilities.
struct DeterministicDecision {
  uint8_t Symbol = 0;
  double MainProbability = 0;    // x_m
  double SparseProbability = 0;  // x_s (0 without sparse contexts; may be not-a-number)
  uint32_t SparsePairIndex = 0;
  uint32_t FirstOrdinary = 0;  // the first slot after the run
};

// The tables read for one decision and what they answered, kept for the adaptation.
struct Refinement {
  InterpolationTable* Main = nullptr;
  InterpolationTable* Sparse = nullptr;
  InterpolationTable* Mix = nullptr;
  double pC = 0, pA = 0, w = 0;
};

struct SparseFeatures {
  bool InUse = false;
  bool Crowd = false;  // more than half of the possible sparse contexts are in use
};

// Chooses the tables of the deterministic decision and gives its refined
// probability of a hit.
double RefineDeterministic(TableFamilies& f, Refinement& rf, const DeterministicDecision& dc, const SparseFeatures& sp,
                           const SuffixTree& t, const BlockAllocator& a);

// The refined probability of a hit through the tables chosen in rf (no main
// table: x_m itself; no sparse table: the main answer alone, without mixing).
inline double Refine(Refinement& rf, double xMain, double xSparse) {
  const float xm = static_cast<float>(xMain);
  const float xs = static_cast<float>(xSparse);
  if (rf.Sparse != nullptr) rf.pA = Predict(*rf.Sparse, xs, xm);
  rf.pC = rf.Main != nullptr ? Predict(*rf.Main, xm, xs) : xMain;
  if (rf.Sparse == nullptr) return rf.pC;
  rf.w = Predict(*rf.Mix, static_cast<float>(rf.pC), static_cast<float>(rf.pA));
  return (1 - rf.w) * rf.pA + rf.w * rf.pC;
}

// Adapts the tables read, once the outcome is known.
inline void AdaptRefinement(Refinement& rf, bool hit) {
  if (rf.Main != nullptr) Adapt(*rf.Main, hit);
  if (rf.Sparse == nullptr) return;
  Adapt(*rf.Sparse, hit);
  double mixed = (rf.pC + rf.pA) * rf.w;
  bool target = hit ? mixed > rf.pA : mixed < rf.pA;
  Adapt(*rf.Mix, target);
}

// The sparse table's index: the pair, the kind of decision, whether the
// sparse contexts crowd, and how far below MaxOrder1 the decision's slot lies.
inline uint32_t SparseIndex(uint32_t pair, bool candidate, bool crowd, uint32_t distance) {
  return 128 * pair + 64 * (candidate ? 1 : 0) + 32 * (crowd ? 1 : 0) + distance;
}

// 0..31: how far below MaxOrder1 a slot's order lies, finer near the top.
uint32_t DistanceCode(uint32_t maxOrder1, uint32_t order);

// The byte that most recently followed the context at slot k, or -1 past the root.
inline int LatestSymbol(const SuffixTree& t, const BlockAllocator& a, uint32_t k) {
  if (k >= t.Set.SlotCount) return -1;
  return a.At(NodeAt(a, t.Set.Slots[k].Node)->List)[0];
}

// Agreement bits of the three slots from `first` on: which of them saw c last.
inline uint32_t AgreementBits(const int latest[3], uint8_t c) {
  return 4 * (latest[0] == c) + 2 * (latest[1] == c) + (latest[2] == c);
}

// The agreement bits of every byte for one set of three contexts. Setting the
// next set clears only the bytes the last one marked, so the table stays zero
// elsewhere from one row and one position to the next.
struct AgreementTable {
  uint8_t Bits[256] = {};
  int Latest[3] = {-1, -1, -1};

  void Set(const int latest[3]) {
    for (int b = 0; b < 3; b++)
      if (Latest[b] >= 0) Bits[Latest[b]] = 0;
    for (int b = 0; b < 3; b++) {
      Latest[b] = latest[b];
      if (latest[b] >= 0)
        Bits[latest[b]] = static_cast<uint8_t>(AgreementBits(latest, static_cast<uint8_t>(latest[b])));
    }
  }
};

// The main table's index: the bytes refused so far (u), the order of the
// decision's context and its agreement bits, each part saturating. The parts
// add up, so a caller may work one of them out apart, as the index with the
// other two zero.
inline uint32_t MainTableIndex(uint32_t excluded, uint32_t order, uint32_t agreement) {
  return 128 * (excluded < 7 ? excluded : 7) + 8 * (order < 15 ? order : 15) + agreement;
}

// What the tables of a candidate decision take from the row the candidate
// comes from: the row's order and the agreement of the three slots below it.
// Worked out once per row.
struct CandidateOrigin {
  InterpolationTable* MainTables;  // the main tables of the row's order, u = 0 and no agreement
  uint32_t SparseDistance;         // the order's part of the sparse-table index
  const uint8_t* Agreement;        // per byte: its agreement bits with the three slots below the row
};

// The origin of the row at `slot`; its agreement bits go into `agreement`,
// which the origin then points into.
CandidateOrigin OriginOfRow(TableFamilies& f, const SuffixTree& t, const BlockAllocator& a, uint32_t slot,
                            AgreementTable& agreement);

// The main table of the decision on candidate c from row o, with u bytes
// refused so far and a resolution of r left; none when r is 0, where the
// split is 0 whatever the probability.
inline InterpolationTable* CandidateMainTable(const CandidateOrigin& o, uint32_t u, uint32_t r, uint8_t c) {
  return r != 0 ? o.MainTables + MainTableIndex(u, 0, 0) + o.Agreement[c] : nullptr;
}

// All three tables of a candidate decision with sparse contexts in use, the
// sparse context that gave c the most being of pair `pair`.
inline Refinement CandidateRefinement(TableFamilies& f, const CandidateOrigin& o, uint32_t u, uint32_t r, uint8_t c,
                                      uint32_t pair, const SparseFeatures& sp) {
  Refinement rf;
  rf.Main = CandidateMainTable(o, u, r, c);
  rf.Sparse = &f.SparseTables[SparseIndex(pair, true, sp.Crowd, o.SparseDistance)];
  rf.Mix = &f.MixTables[pair];
  return rf;
}

}  // namespace vorl
