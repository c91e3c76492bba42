#include "coder/sparse_lookup.h"

void ReserveSparseLookup(SparseLookup& l, uint32_t capacity) {
  l.Lists.resize(capacity);
  l.Totals.resize(capacity);
  l.Credits.resize(capacity);
  l.Pairs.resize(capacity);
}

void GatherSparseContexts(SparseLookup& l, const SparseContexts& sc, const BlockAllocator& a) {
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

void BuildSparseLookup(SparseLookup& l, const float* weights) {
  for (int c = 0; c < 256; c++) {
    l.Sum[c] = 0;
    l.Best[c] = 0;
    l.Pair[c] = NoSparsePair;
  }
  // A list names a byte once, so the entries of one context touch distinct
  // bytes, and each byte's sum runs over the contexts in list order.
  for (uint32_t k = 0; k < l.Contexts; k++) {
    const SymbolList& list = l.Lists[k];
    const double w = weights[k], total = l.Totals[k];
    const uint32_t pair = l.Pairs[k];
    for (uint32_t x = 0; x < list.K; x++) {
      uint8_t c = list.Symbol(x);
      double value = w * static_cast<double>(list.Count(x)) / total;
      l.Sum[c] += value;
      KeepLargest(value, pair, &l.Best[c], &l.Pair[c]);
    }
  }
  l.Built = true;
}
