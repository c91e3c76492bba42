#include "coder/sparse_lookup.h"

#include <cassert>

#include "platform/compiler.h"

namespace vorl {

void ReserveSparseLookup(SparseLookup& l, uint32_t capacity) {
  l.Lists.resize(capacity);
  l.Totals.resize(capacity);
  l.Credits.resize(capacity);
  l.Pairs.resize(capacity);
}

void GatherSparseContexts(SparseLookup& l, const SparseContexts& sc, const BlockAllocator& a) {
  assert(sc.sListInUse <= l.Lists.size());
  for (uint32_t k = 0; k < sc.sListInUse; k++) {
    const sListStruct* r = RecordAt(a, sc.InUse[k]);
    const ContextNode* v = NodeAt(a, r->sNode);
    l.Lists[k] = ListOf(a, v);
    l.Totals[k] = v->T;
    l.Credits[k] = v->O;
    l.Pairs[k] = SparsePairOf(r->sOrder, r->RunLength);
  }
  l.Contexts = sc.sListInUse;
  l.Built = false;
}

namespace {

// Adds a value of a context to its byte's sum and keeps the larger of it and
// the byte's largest value so far, with its pair.
inline void AddValue(SparseLookup::SumAndBest& s, uint32_t* pair, double value, uint32_t valuePair) {
#if VORL_SSE2
  // Sum and largest value in one register: lane 0 adds, lane 1 keeps the
  // larger (the value only when strictly larger, as the choice by mask below).
  const __m128d v = _mm_set1_pd(value);
  const __m128d sb = _mm_load_pd(&s.Sum);
  const __m128d larger = _mm_cmpgt_pd(v, sb);
  _mm_store_pd(&s.Sum, _mm_move_sd(_mm_max_pd(v, sb), _mm_add_sd(sb, v)));
  const uint32_t mask = 0u - static_cast<uint32_t>((_mm_movemask_pd(larger) >> 1) & 1);
  *pair = (*pair & ~mask) | (valuePair & mask);
#else
  s.Sum += value;
  KeepLargest(value, valuePair, &s.Best, pair);
#endif
}

}  // namespace

void BuildSparseLookup(SparseLookup& l, const float* weights) {
  for (int c = 0; c < 256; c++) {
    l.Sums[c] = SparseLookup::SumAndBest{0, 0};
    l.Pair[c] = NoSparsePair;
  }
  // A list names a byte once, so the entries of one context touch distinct
  // bytes, and each byte's sum runs over the contexts in list order.
  for (uint32_t k = 0; k < l.Contexts; k++) {
    const SymbolList list = l.Lists[k];
    const double w = weights[k], total = l.Totals[k];
    const uint32_t pair = l.Pairs[k];
    for (uint32_t x = 0; x < list.K; x++) {
      uint8_t c = list.Symbol(x);
      AddValue(l.Sums[c], &l.Pair[c], w * static_cast<double>(list.Count(x)) / total, pair);
    }
  }
  l.Built = true;
}

}  // namespace vorl
