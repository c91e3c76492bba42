// Probability estimation from the active contexts. Per position the estimator
// weighs every context by its counts, its record of past success (O) and the
// tuning tables; per decision it gives the main-model probability of one byte
// and, from the sparse contexts in use, the sparse-context probability.
//
// Slots fall into three groups, deepest first: the high slots (on compressed
// paths above MaxOrder1, each voting for its one predicted byte), the
// deterministic run (contexts that all predict the same byte), and the
// ordinary slots, whose rows 0..N-1 index ContextWeights and RelFreq.
#pragma once
#include <cstdint>

#include "coder/sparse_lookup.h"
#include "coder/tuning_tables.h"
#include "context/sparse_contexts.h"
#include "context/suffix_tree.h"
#include "context/suffix_tree_update.h"

namespace vorl {

struct Estimator {
  uint32_t MaxOrder1 = 0;
  float* RelFreq = nullptr;          // (MaxOrder1 + 1) rows of 256: Count/T of listed bytes
  double* ContextWeights = nullptr;  // weight of each ordinary row, a single value kept as double
  float* SparseWeights = nullptr;    // weight of each sparse context in use, in list order
  uint32_t SparseCapacity = 0;       // sMaxOrder1·(sMaxOrder1 − 1)/2
  float HighOrderVotes[256] = {};    // all zero between positions
  uint8_t VotedBytes[256];           // the bytes voted for at this position
  uint32_t VotedCount = 0;
  CodingOutcome Outcome;  // where the last byte was coded, for the updates
  SparseLookup Sparse;    // the sparse contexts of the position by byte
};

void InitEstimator(Estimator& e, BlockAllocator& a, uint32_t maxOrder1, uint32_t sMaxOrder1);

// Sets the votes of the position back to zero: only the bytes voted for were touched.
inline void ResetHighOrderVotes(Estimator& e) {
  for (uint32_t i = 0; i < e.VotedCount; i++) e.HighOrderVotes[e.VotedBytes[i]] = 0;
  e.VotedCount = 0;
}

// Everything the estimator works out once per position.
struct PositionEstimate {
  uint32_t Order0 = 0;     // order of the deepest context
  uint32_t HighSlots = 0;  // h
  bool HasRun = false;
  uint8_t DeterministicSymbol = 0;
  uint32_t FirstOrdinary = 0;   // first slot after the run
  uint32_t Rows = 0;            // N, the ordinary slots
  double RunWeight = 0;         // D
  double DeterministicSum = 0;  // D + the symbol's vote + its rows' parts, in that order
  double Uniform = 0;           // e
  double UniformShare = 0;      // e/256, the uniform part of every byte
  double Total = 0;             // Stot
  bool SparseInUse = false;
  double SparseTotal = 0;  // SS
};

struct SparseEstimate {
  double Probability;
  uint32_t PairIndex;
};

// Votes, run, weights and totals (and the sparse weights) of the position.
void EstimatePosition(Estimator& e, PositionEstimate& pe, const SuffixTree& t, const SparseContexts& sc,
                      const BlockAllocator& a, const DataBuffer& d, uint32_t bytesDone);

// Main-model probability of the deterministic symbol, from the sum that
// EstimatePosition made along the rows.
double DeterministicProbability(const PositionEstimate& pe);

// The same sum from its parts: the weights and RelFreq rows from the byte's
// own row on (`rows` of them), the votes, e/256 and Stot. A caller making many
// decisions keeps these in locals. The sum starts with the byte's own row: 0
// plus that first product (a non-negative number) is the product itself.
inline double RowsProbability(const double* weights, const float* relFreq, uint32_t rows, const float* votes,
                              double share, double total, uint8_t c) {
  double sum = weights[0] * static_cast<double>(relFreq[c]);
  for (uint32_t k = 1; k < rows; k++) sum += weights[k] * static_cast<double>(relFreq[k * 256 + c]);
  sum += votes[c];
  sum += share;
  return sum / total;
}

// Main-model probability of a candidate byte first listed in row j.
inline double CandidateProbability(const Estimator& e, const PositionEstimate& pe, uint32_t row, uint8_t c) {
  return RowsProbability(e.ContextWeights + row, e.RelFreq + row * 256, pe.Rows - row, e.HighOrderVotes,
                         pe.UniformShare, pe.Total, c);
}

// Sparse-context probability of a byte, and the (sOrder, RunLength) pair of
// the context that gave it the most (NoSparsePair when none lists it).
SparseEstimate SparseProbability(const Estimator& e, const PositionEstimate& pe, uint8_t c);

// The same from the position's SparseLookup, which must be built.
inline SparseEstimate LookUpSparseProbability(const Estimator& e, const PositionEstimate& pe, uint8_t c) {
  const SparseLookup& l = e.Sparse;
  return SparseEstimate{l.Sums[c].Sum / pe.SparseTotal, l.Pair[c]};
}

// Count/T of every listed byte of every ordinary row.
void FillRelFreq(Estimator& e, const PositionEstimate& pe, const SuffixTree& t, const BlockAllocator& a);

// The tuning tables as the weight formula uses them, per table entry, for
// deterministic contexts (K = 1, compressed paths) and for the others.
struct WeightParameters {
  double q;      // the weight's floor, 1/(g + 1)
  double rise;   // 1 − q, what the diversity term can add to the floor
  double f;      // the credit prior
  uint32_t cap;  // the cap on T in the diversity term
};
struct WeightTables {
  WeightParameters Deterministic[TuningEntries];
  WeightParameters General[TuningEntries];
};
extern const WeightTables Weights;

// The weight of a context of the given order when the deepest active context
// has order order0: the smoothed share of its occurrences on which it was the
// best predictor, times a factor that grows from the floor q towards 1 with
// the share of its occurrences that brought no new byte.
inline double ContextWeight(const WeightParameters& w, bool deepEnough, const SlotStatistics& st) {
  double r = (st.O + w.f) / (st.T + w.f);
  if (!deepEnough) return r;
  uint32_t seen = st.T < w.cap ? st.T : w.cap;
  double diversity = (static_cast<double>(seen) - st.K) / st.T;
  if (!(diversity > 0)) diversity = 0;
  return (w.q + w.rise * diversity) * r;
}

inline double ContextWeight(uint32_t order0, uint32_t order, const SlotStatistics& st, bool deterministic) {
  int idx = TuningIndex(order0, order);
  return ContextWeight(deterministic ? Weights.Deterministic[idx] : Weights.General[idx], order0 + 1 >= 3, st);
}

}  // namespace vorl
