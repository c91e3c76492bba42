#include "context/suffix_tree_update.h"

#include <algorithm>
#include <cassert>

#include "platform/compiler.h"

namespace vorl {

// The hot loop keeps what it needs in locals: the records are written through
// byte pointers, which the compiler must otherwise assume to change any field
// of the tree or the allocator. The rare cases, which make records, are out of
// line and take what they need as arguments.

namespace {

// The context to credit: the one the byte was coded in when that context is
// deterministic, otherwise the one, from there down to the root, that gave the
// byte the highest relative frequency (a tie goes to the deeper context).
bool ChooseCredited(const SuffixTree& t, const BlockAllocator& a, uint8_t c, const CodingOutcome& outcome,
                    Ref* credited) {
  if (outcome.CodedOrder == NotCoded) return false;
  const ActiveContextSet& s = t.Set;
  uint32_t b = outcome.CodedSlot;
  const ContextNode* nb = NodeAt(a, s.Slots[b].Node);
  if (nb->K == PathCompressedK) {
    if (s.Slots[0].PathPos != 0) return false;
    *credited = s.Slots[0].Node;
    return true;
  }
  if (nb->K == 1) {
    *credited = s.Slots[b].Node;
    return true;
  }
  uint32_t m = s.SlotCount;
  uint32_t n = 0;  // leading slots that have no RelFreq row
  if (t.PathCompression) {
    while (n < m && NodeAt(a, s.Slots[n].Node)->K == PathCompressedK) n++;
  } else {
    while (n < m && NodeAt(a, s.Slots[n].Node)->K == 1) n++;
  }
  assert(b >= n);  // the byte was coded in a row of RelFreq
  uint32_t best = b;
  float bestValue = outcome.RelFreq[(b - n) * 256 + c];
  for (uint32_t j = b + 1; j < m; j++) {
    float v = outcome.RelFreq[(j - n) * 256 + c];
    if (v > bestValue) {
      bestValue = v;
      best = j;
    }
  }
  *credited = s.Slots[best].Node;
  return true;
}

Ref NewNode(SuffixTree& t, BlockAllocator& a, uint16_t k, uint32_t total, uint32_t credit, Ref list) {
  Ref r = AllocBlock(a, NodeRequest);
  ContextNode* x = NodeAt(a, r);
  x->K = k;
  x->T = total;
  x->O = credit;
  x->SparseLink = NoNode;
  x->List = list;
  t.NodeCount++;
  return r;
}

// A byte new to an ordinary context: its entry goes first.
VORL_NOINLINE void AddEntry(SuffixTree& t, BlockAllocator& a, ContextNode* n, uint8_t c, uint32_t p) {
  uint32_t oldK = n->K;
  n->T++;
  PrependEntry(a, n, c, Leaf(p));
  t.EntryCount++;
  if (oldK == 1) t.DeterministicCount--;
}

// The context extended by the byte is met for the second time: it gets a node
// whose one successor so far is the byte after the earlier occurrence at q.
// The node's list entry replaces the leaf at the front of `list`.
VORL_NOINLINE Ref NodeFromLeaf(SuffixTree& t, BlockAllocator& a, const uint8_t* data, SymbolList list, uint32_t q) {
  Ref x = AllocBlock(a, NodeRequest);
  t.NodeCount++;
  t.DeterministicCount++;
  ContextNode* xn = NodeAt(a, x);
  xn->T = 1;
  xn->O = 0;
  xn->SparseLink = NoNode;
  if (!t.PathCompression) {
    xn->K = 1;
    xn->List = AllocBlock(a, EntryRequest);
    SymbolList one{a.At(xn->List), 1};
    one.SetSymbol(0, data[q + 1]);
    one.SetCount(0, 1);
    one.SetChild(0, Leaf(q + 1));
    t.EntryCount++;
  } else {
    xn->K = PathCompressedK;
    xn->List = AllocBlock(a, PathRecordRequest);
    PathRecord* path = PathAt(a, xn->List);
    path->Last = 0;
    path->O2 = 0;
    path->Text = q + 1;
    path->Next = NoNode;
    t.CompressedCount++;
    t.IneffectiveCount++;
  }
  list.SetChild(0, x);
  return x;
}

// A mismatch where nothing may be made: the path is cut where it happened.
VORL_NOINLINE void CutPath(SuffixTree& t, PathRecord* path, uint32_t p, uint32_t sp) {
  if (sp > 0) {
    // Mostly sp <= Last, and the path had two characters or more. A slot past
    // the path's end (once memory is full, after a shallower slot cut the path
    // to one character) cuts a path of one character, perhaps to a longer one.
    const bool wasIneffective = path->Last == 0;
    path->Text = p - sp;  // the sp characters just matched, in their latest occurrence
    path->Last = static_cast<uint16_t>(sp - 1);
    if (path->Last == 0 && !wasIneffective) t.IneffectiveCount++;
    if (path->Last != 0 && wasIneffective) t.IneffectiveCount--;
  } else {
    if (path->Last != 0) t.IneffectiveCount++;
    path->Last = 0;
    if (t.PathCut != nullptr) t.PathCut(t.PathCutContext);
  }
}

// After a cut at sp > 0 the path's text is the latest occurrence, ending at the
// current position, so a deeper slot on the same node already carried past
// position sp would read bytes that are not yet known (the decoder has not
// made them). Such a slot (seen only where memory is full and slots on one path
// disagree) ends instead. Returns the new end of the carried slots, the
// others kept in their order.
VORL_NOINLINE ActiveSlot* EndSlotsAheadOfCut(ActiveSlot* first, ActiveSlot* end, Ref cutNode, uint32_t sp) {
  return std::remove_if(first, end, [&](const ActiveSlot& s) { return s.Node == cutNode && s.PathPos > sp; });
}

// The context at path position sp gets a second successor, c: an ordinary
// node with two entries takes that position. pathT and pathO are the slot's
// total and credit carried along the path.
VORL_NOINLINE void SecondSuccessor(SuffixTree& t, BlockAllocator& a, const uint8_t* data, ContextNode* n,
                                   PathRecord* path, uint32_t sp, uint8_t c, uint32_t p, bool atMaxOrder2, uint32_t o,
                                   uint32_t pathT, uint32_t pathO) {
  Ref listRef = AllocBlock(a, 2 * EntryRequest);
  t.EntryCount += 2;
  SymbolList two{a.At(listRef), 2};
  two.SetSymbol(0, c);
  two.SetCount(0, 1);
  two.SetChild(0, Leaf(p));
  two.SetSymbol(1, data[path->Text + sp]);
  uint32_t beyond = path->Next != NoNode ? path->Next : Leaf(path->Text + sp);

  if (sp == 0 && (path->Last == 0 || o == t.MaxOrder1)) {
    // The node itself becomes ordinary; its path is dropped.
    const Ref pathRef = n->List;
    n->K = 2;
    n->List = listRef;
    if (atMaxOrder2) n->O = path->O2;
    two.SetCount(1, n->T);
    two.SetChild(1, beyond);
    n->T++;
    bool ineffective = path->Last == 0;
    FreeBlock(a, pathRef, PathRecordRequest);
    t.CompressedCount--;
    if (ineffective) t.IneffectiveCount--;
  } else if (sp > 0 && (sp == path->Last || o == t.MaxOrder1)) {
    // The path ends before position sp, where a new node takes over.
    Ref x = NewNode(t, a, 2, pathT + 1, atMaxOrder2 ? path->O2 : pathO, listRef);
    two.SetCount(1, pathT);
    two.SetChild(1, beyond);
    path->Last = static_cast<uint16_t>(sp - 1);
    if (path->Last == 0) t.IneffectiveCount++;
    path->Next = x;
  } else if (sp == 0) {
    // The node becomes ordinary and its path moves one character down into a copy.
    Ref copy = NewNode(t, a, PathCompressedK, n->T, n->O, n->List);
    n->K = 2;
    n->List = listRef;
    two.SetCount(1, n->T);
    two.SetChild(1, copy);
    n->T++;
    path->Last--;
    if (path->Last == 0) t.IneffectiveCount++;
    path->Text++;
  } else {
    // The path is split at sp: an ordinary node there, the rest in a new path.
    Ref x = NewNode(t, a, 2, pathT + 1, pathO, listRef);
    Ref y = NewNode(t, a, PathCompressedK, pathT, pathO, NoNode);
    Ref qr = AllocBlock(a, PathRecordRequest);
    t.CompressedCount++;
    NodeAt(a, y)->List = qr;
    two.SetCount(1, pathT);
    two.SetChild(1, y);
    PathRecord* q = PathAt(a, qr);
    q->Last = static_cast<uint16_t>(path->Last - sp - 1);
    q->O2 = path->O2;
    q->Text = path->Text + sp + 1;
    q->Next = path->Next;
    if (q->Last == 0) t.IneffectiveCount++;
    path->Next = x;
    path->Last = static_cast<uint16_t>(sp - 1);
    if (path->Last == 0) t.IneffectiveCount++;
  }
}

// The update proper, made once with and once without path compression so
// that each loop keeps only its own state in registers.
template <bool pathCompression>
void UpdateActiveContexts(SuffixTree& t, BlockAllocator& a, const DataBuffer& d, const CodingOutcome& outcome) {
  uint8_t* const base = a.Base;
  const uint8_t* const data = d.Start;
  const uint32_t p = d.Cur;
  const uint8_t c = data[p];
  const bool full = a.MemoryFull;
  const uint32_t maxOrder1 = t.MaxOrder1, maxOrder2 = t.MaxOrder2;
  ActiveSlot* const slots = t.Set.Slots;

  Ref credited = NoNode;
  bool credit = ChooseCredited(t, a, c, outcome, &credited);
  uint32_t order0 = SlotOrder(t, 0);
  if (order0 > t.ActualMO) t.ActualMO = order0;

  // The new set is written over the old one: slot i carries to a slot at or
  // before it, the next one free for that being `out`.
  ActiveSlot* out = slots;
  auto enter = [&](Ref child, uint32_t o) {  // a node, at its first position
    VORL_PREFETCH(base + child);             // the estimator reads it first, at the next position
    out->Node = child;
    out->Order = o;
    if constexpr (pathCompression) {
      out->PathPos = 0;
      out->PathO = 0;
    }
    out++;
  };
  auto follow = [&](const ActiveSlot& from) {  // one further along a path
    StepAlongPath(from, out);
    out++;
  };

  const uint32_t m = t.Set.SlotCount;
  for (uint32_t i = 0; i < m; i++) {
    ActiveSlot& si = slots[i];
    const Ref nodeRef = si.Node;
    ContextNode* n = NodeAt(base, nodeRef);
    const uint32_t o = si.Order;
    if (!pathCompression || n->K != PathCompressedK) {
      SymbolList list{base + n->List, n->K};
      uint32_t j = list.Find(c);
      if (j == list.K) {
        if (!full) AddEntry(t, a, n, c, p);
        continue;
      }
      list.SetCount(j, list.Count(j) + 1);
      n->T++;
      uint32_t child = list.Child(j);
      list.MoveToFront(j);
      if (!IsLeaf(child))
        enter(child, o + 1);
      else if (o != maxOrder1 && !full)
        enter(NodeFromLeaf(t, a, data, list, LeafPosition(child)), o + 1);
      continue;
    }

    PathRecord* path = PathAt(base, n->List);
    const uint32_t sp = si.PathPos;
    assert(path->Text + sp < p);  // a slot predicts a byte already known
    if (c == data[path->Text + sp]) {
      if (sp == 0) {
        si.PathT = n->T;
        n->T++;
        si.PathO += n->O;
      }
      if (o >= maxOrder2) {
        slots[i + 1].PathO += si.PathO;
        path->O2++;
      } else if (sp != path->Last) {
        follow(si);
      } else if (path->Next != NoNode) {
        enter(path->Next, o + 1);
      } else if (!(o > maxOrder1 && si.PathT > 1)) {
        // Nothing is known beyond the path's end, at sp, but the data itself:
        // the path grows by the character that follows it there.
        if (sp == 0) t.IneffectiveCount--;
        path->Last = static_cast<uint16_t>(sp + 1);
        follow(si);
      }
    } else if (o > maxOrder1 || (full && path->Next == NoNode)) {
      CutPath(t, path, p, sp);
      if (sp > 0) out = EndSlotsAheadOfCut(slots, out, nodeRef, sp);
    } else if (!full) {
      SecondSuccessor(t, a, data, n, path, sp, c, p, i == 0 && o == maxOrder2, o, si.PathT, si.PathO);
    }
    // A mismatch on a path that has a Next while memory is full: cutting it
    // would strand the node behind it at a lower order, so it stays as it is.
  }
  out->Order = 0;
  out->Node = t.Root;
  t.Set.SlotCount = static_cast<uint32_t>(out - slots) + 1;
  assert(t.Set.SlotCount <= maxOrder2 + 1);
  if (credit) NodeAt(a, credited)->O++;
  UpdateMemoryFull(a);
}

}  // namespace

void UpdateSuffixTree(SuffixTree& t, BlockAllocator& a, const DataBuffer& d, const CodingOutcome& outcome) {
  if (t.PathCompression)
    UpdateActiveContexts<true>(t, a, d, outcome);
  else
    UpdateActiveContexts<false>(t, a, d, outcome);
}

}  // namespace vorl
