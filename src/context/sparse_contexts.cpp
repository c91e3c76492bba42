#include "context/sparse_contexts.h"

#include <cassert>

#include "platform/compiler.h"

namespace vorl {

namespace {

struct SparseUpdater {
  SparseContexts& sc;
  const SuffixTree& t;
  BlockAllocator& a;
  const DataBuffer& d;

  bool Full() const { return a.MemoryFull; }

  // A new sparse node whose one entry continues the source node's first entry
  // one position further on: the byte that followed, at this gap, an earlier
  // occurrence of the source's context.
  Ref NewSeededNode(const ContextNode* source) {
    uint32_t p = LeafPosition(SymbolList{a.At(source->List), source->K}.Child(0));
    Ref r = AllocBlock(a, NodeRequest);
    Ref list = AllocBlock(a, EntryRequest);
    sc.fdNodes++;
    sc.SparseEntryCount++;
    ContextNode* n = NodeAt(a, r);
    n->K = 1;
    n->T = 1;
    n->O = 0;
    n->SparseLink = NoNode;
    n->List = list;
    SymbolList one{a.At(list), 1};
    one.SetSymbol(0, d.Start[p + 1]);
    one.SetCount(0, 1);
    one.SetChild(0, p + 1);
    UpdateMemoryFull(a);
    return r;
  }

  // The node that continues `from` one gap further, made on first use.
  Ref Continuation(ContextNode* from) {
    if (from->SparseLink == NoNode) from->SparseLink = NewSeededNode(from);
    return from->SparseLink;
  }

  // Adds c to a node whose list has c at index j (K when absent).
  void Add(Ref nodeRef, uint8_t c, uint32_t j) {
    ContextNode* v = NodeAt(a, nodeRef);
    SymbolList list = ListOf(a, v);
    if (j < list.K) {
      list.SetCount(j, list.Count(j) + 1);
      v->T++;
      list.MoveToFront(j);
      return;
    }
    if (Full()) return;
    v->T++;
    PrependEntry(a, v, c, d.Cur);
    sc.SparseEntryCount++;
    UpdateMemoryFull(a);
  }

  void TakeSlot(sListStruct* r, Ref node, uint32_t span) {
    r->sNode = node;
    r->sOrder = static_cast<uint8_t>(span);
    r->Pattern = static_cast<uint32_t>((uint64_t{1} << span) - 2);
    r->RunLength = static_cast<uint8_t>(span - 1);
  }

  // Moves a record behind the tail: it becomes spare.
  void Release(Ref rr, Ref previous, uint32_t keptBefore) {
    sListStruct* r = RecordAt(a, rr);
    if (rr == sc.sListTail) return;  // already last
    Ref next = r->NextStruct;
    if (keptBefore == 0 && rr == sc.sListHead) {
      sc.sListHead = next;
    } else {
      RecordAt(a, previous)->NextStruct = next;
    }
    // Insert after the tail (a circular list: the tail's next is the head).
    RecordAt(a, sc.sListTail)->NextStruct = rr;
    r->NextStruct = sc.sListHead;
    sc.sListTail = rr;
  }
};

// Looks c up once in the node of every record in use (each record has its own
// node, and a node's list changes only when c is added to it) and credits the
// node that gives c the largest value Count·(1/T); the first of equal values wins.
void FindAndCredit(SparseContexts& sc, BlockAllocator& a, uint8_t c, bool credit) {
  Ref best = NoNode;
  double bestValue = 0;
  for (uint32_t k = 0; k < sc.sListInUse; k++) {
    const sListStruct* r = RecordAt(a, sc.InUse[k]);
    const ContextNode* v = NodeAt(a, r->sNode);
    SymbolList list = ListOf(a, v);
    uint32_t j = list.Find(c);
    sc.Found[k] = j;
    if (credit && j < list.K) {
      double value = list.Count(j) * (1.0 / v->T);
      if (best == NoNode || value > bestValue) {
        best = r->sNode;
        bestValue = value;
      }
    }
  }
  if (best != NoNode) NodeAt(a, best)->O++;
}

}  // namespace

void InitSparseContexts(SparseContexts& sc, BlockAllocator& a, uint32_t sMaxOrder1) {
  sc.sMaxOrder1 = sMaxOrder1;
  Ref first = AllocBlock(a, sListStructRequest);
  RecordAt(a, first)->NextStruct = first;
  sc.sListHead = first;
  sc.sListTail = first;
  sc.sListAllocated = 1;
  sc.sListInUse = 0;
  uint32_t capacity = sMaxOrder1 * (sMaxOrder1 - 1) / 2;
  sc.InUse.reserve(capacity);
  sc.Found.resize(capacity);
}

void UpdateSparseContexts(SparseContexts& sc, const SuffixTree& t, BlockAllocator& a, const DataBuffer& d,
                          bool byteWasCoded) {
  const uint8_t c = d.Start[d.Cur];
  const uint32_t N = t.Set.SlotCount;
  const uint32_t s = sc.sMaxOrder1;
  const ActiveSlot* slots = t.Set.Slots;
  SparseUpdater u{sc, t, a, d};

  FindAndCredit(sc, a, c, byteWasCoded);

  uint32_t slot = N > s ? N - s : 0;  // first free slot d

  // Follow or restart every record in use.
  uint32_t kept = 0;
  Ref previous = NoNode;  // last record kept
  const uint32_t inUse = sc.sListInUse;
  for (uint32_t visited = 0; visited < inUse; visited++) {
    Ref rr = sc.InUse[visited];
    sListStruct* r = RecordAt(a, rr);
    Ref old = r->sNode;
    ContextNode* v = NodeAt(a, old);
    if (r->sOrder < s && (!u.Full() || v->SparseLink != NoNode)) {
      r->sNode = u.Continuation(v);
      VORL_PREFETCH(a.At(r->sNode));  // the estimator reads it first, at the next position
      r->sOrder++;
      r->Pattern <<= 1;
      previous = rr;
      sc.InUse[kept++] = rr;
    } else if (slot >= N - 1 || (u.Full() && NodeAt(a, slots[slot].Node)->SparseLink == NoNode)) {
      u.Release(rr, previous, kept);
    } else {
      u.TakeSlot(r, u.Continuation(NodeAt(a, slots[slot].Node)), N - slot);
      slot++;
      previous = rr;
      sc.InUse[kept++] = rr;
    }
    u.Add(old, c, sc.Found[visited]);
  }
  sc.InUse.resize(kept);

  // Fill the remaining slots, with spare records first.
  uint32_t n = kept;
  Ref spare = kept == 0 ? sc.sListHead : RecordAt(a, previous)->NextStruct;
  while (slot < N - 1) {
    if (n == sc.sListAllocated) {
      if (u.Full()) break;
      Ref fresh = AllocBlock(a, sListStructRequest);
      sc.sListAllocated++;
      RecordAt(a, sc.sListTail)->NextStruct = fresh;
      RecordAt(a, fresh)->NextStruct = sc.sListHead;
      sc.sListTail = fresh;
      UpdateMemoryFull(a);
      spare = fresh;
    }
    ContextNode* slotNode = NodeAt(a, slots[slot].Node);
    if (slotNode->SparseLink != NoNode || !u.Full()) {
      sListStruct* r = RecordAt(a, spare);
      u.TakeSlot(r, u.Continuation(slotNode), N - slot);
      sc.InUse.push_back(spare);
      n++;
      spare = r->NextStruct;
    }
    slot++;
  }
  sc.sListInUse = n;
  assert(n <= sc.Found.size());  // at most one context in use per pair, as many as the arrays hold
}

}  // namespace vorl
