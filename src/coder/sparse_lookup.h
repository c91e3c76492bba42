// The sparse contexts in use at the position, gathered from their records in
// list order into plain arrays, and once a position gets that far, summed by
// byte: one pass over every entry of every context gives each byte its
// sparse-context sum and the pair of the context that gave it the most. Then
// the sparse-context probability of a decision is one look instead of a
// search of every node. The sums run in list order either way, so the
// probabilities are the same to the last bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "context/sparse_contexts.h"
#include "platform/compiler.h"

namespace vorl {

constexpr uint32_t NoSparsePair = 496;

struct SparseLookup {
  std::vector<SymbolList> Lists;  // each context's node's symbol list
  std::vector<uint32_t> Totals;   // T of each context's node
  std::vector<uint32_t> Credits;  // O of each context's node
  std::vector<uint32_t> Pairs;    // (sOrder, RunLength) index of each context
  uint32_t Contexts = 0;          // in use at the position
  // Built: per byte, the sum of w·Count/T over the contexts listing it and
  // the largest of those values, side by side, and the pair of the context
  // that gave the largest (NoSparsePair for none).
  struct alignas(16) SumAndBest {
    double Sum, Best;
  };
  // Summed and kept in one 16-byte register, Sum in the low lane.
  static_assert(sizeof(SumAndBest) == 16 && offsetof(SumAndBest, Best) == sizeof(double), "Sum and Best side by side");
  SumAndBest Sums[256];
  uint32_t Pair[256];
  bool Built = false;
};

// Room for `capacity` contexts.
void ReserveSparseLookup(SparseLookup& l, uint32_t capacity);

// Gathers the contexts in use; the sums by byte are not made yet.
void GatherSparseContexts(SparseLookup& l, const SparseContexts& sc, const BlockAllocator& a);

// The sums by byte, from the weights of the gathered contexts.
void BuildSparseLookup(SparseLookup& l, const float* weights);

// Keeps the larger value and its pair, the earlier one of equal values.
// Which one wins follows the data with no pattern, so it is selected by a
// mask rather than branched on (the compiler turns a plain choice into a
// branch here).
inline void KeepLargest(double value, uint32_t valuePair, double* best, uint32_t* pair) {
#if VORL_SSE2
  const __m128d v = _mm_set_sd(value), b = _mm_set_sd(*best);
  const uint32_t larger = 0u - static_cast<uint32_t>(_mm_movemask_pd(_mm_cmpgt_sd(v, b)) & 1);
  *best = _mm_cvtsd_f64(_mm_max_sd(v, b));  // v unless b is at least as large
#else
  const uint32_t larger = value > *best ? ~0u : 0u;
  if (larger) *best = value;
#endif
  *pair = (*pair & ~larger) | (valuePair & larger);
}

// Index of a context's (sOrder, RunLength) pair, 0..495.
inline uint32_t SparsePairOf(uint32_t sOrder, uint32_t runLength) {
  return (sOrder - 2) * (sOrder - 1) / 2 + runLength - 1;
}

}  // namespace vorl
