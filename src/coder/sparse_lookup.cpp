#include "coder/sparse_lookup.h"

void ReserveSparseLookup(SparseLookup& l, uint32_t capacity) {
  l.Lists.resize(capacity);
  l.Totals.resize(capacity);
  l.Credits.resize(capacity);
  l.Pairs.resize(capacity);
  l.Entries.resize(size_t{capacity} * 256);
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

void BuildSparseLookup(SparseLookup& l) {
  for (int c = 0; c < 256; c++) l.Head[c] = -1;
  int32_t n = 0;
  for (uint32_t k = 0; k < l.Contexts; k++) {
    const SymbolList& list = l.Lists[k];
    for (uint32_t x = 0; x < list.K; x++, n++) {
      uint8_t c = list.Symbol(x);
      l.Entries[n] = SparseLookup::Entry{list.Count(x), k, -1};
      if (l.Head[c] < 0)
        l.Head[c] = n;
      else
        l.Entries[l.Tail[c]].Next = n;
      l.Tail[c] = n;
    }
  }
  l.Built = true;
}
