#include "context/suffix_tree_update.h"

#include "driver/console.h"

namespace {

// The context to credit: the one the byte was coded in when that context is
// deterministic, otherwise the one, from there down to the root, that gave the
// byte the highest relative frequency (a tie goes to the deeper context).
bool ChooseCredited(const SuffixTree& t, const BlockAllocator& a, uint8_t c, const CodingOutcome& outcome, Ref* credited) {
  if (outcome.CodedOrder == NotCoded) return false;
  const ActiveContextSet& s = t.Set;
  uint32_t b = outcome.CodedSlot;
  const ContextNode* nb = NodeAt(a, s.Node[b]);
  if (nb->K == PathCompressedK) {
    if (s.PathPos[0] != 0) return false;
    *credited = s.Node[0];
    return true;
  }
  if (nb->K == 1) {
    *credited = s.Node[b];
    return true;
  }
  uint32_t m = s.SlotCount;
  uint32_t n = 0;  // leading slots that have no RelFreq row
  if (t.PathCompression) {
    while (n < m && NodeAt(a, s.Node[n])->K == PathCompressedK) n++;
  } else {
    while (n < m && NodeAt(a, s.Node[n])->K == 1) n++;
  }
  uint32_t best = b;
  float bestValue = outcome.RelFreq[(b - n) * 256 + c];
  for (uint32_t j = b + 1; j < m; j++) {
    float v = outcome.RelFreq[(j - n) * 256 + c];
    if (v > bestValue) {
      bestValue = v;
      best = j;
    }
  }
  *credited = s.Node[best];
  return true;
}

struct Updater {
  SuffixTree& t;
  BlockAllocator& a;
  ActiveContextSet& s;
  const uint8_t* data;
  uint32_t p;   // position of the byte being recorded
  uint8_t c;    // the byte
  bool full;    // MemoryFull as it stood on entry
  uint32_t k = 0;

  void Carry(Ref node, uint32_t order, uint32_t pos) {
    s.Node[k] = node;
    if (t.PathCompression) {
      s.Order[k] = order;
      s.PathPos[k] = pos;
    }
  }

  // Carries a slot to a node, at its first position.
  void Enter(Ref node, uint32_t order) {
    Carry(node, order, 0);
    if (t.PathCompression) s.PathO[k] = 0;
    k++;
  }

  // Carries a slot one position further along the same compressed path.
  void Follow(uint32_t i, Ref node, uint32_t order, uint32_t pos) {
    Carry(node, order, pos);
    s.PathT[k] = s.PathT[i];
    s.PathO[k] = s.PathO[i];
    k++;
  }

  Ref NewNode(uint16_t kk, uint32_t total, uint32_t credit, Ref list) {
    Ref r = AllocBlock(a, NodeRequest);
    ContextNode* x = NodeAt(a, r);
    x->K = kk;
    x->T = total;
    x->O = credit;
    x->SparseLink = NoNode;
    x->List = list;
    t.NodeCount++;
    return r;
  }

  void Ordinary(ContextNode* n, uint32_t o);
  void Compressed(uint32_t i, Ref nodeRef, ContextNode* n, uint32_t o);
  void SecondSuccessor(uint32_t i, ContextNode* n, uint32_t o, PathRecord* path, uint32_t sp);
};

void Updater::Ordinary(ContextNode* n, uint32_t o) {
  SymbolList list = ListOf(a, n);
  uint32_t j = list.Find(c);
  if (j == list.K) {
    if (full) return;
    uint32_t oldK = n->K;
    n->T++;
    PrependEntry(a, n, c, Leaf(p));
    t.EntryCount++;
    if (oldK == 1) t.DeterministicCount--;
    return;
  }
  list.SetCount(j, list.Count(j) + 1);
  n->T++;
  uint32_t child = list.Child(j);
  list.MoveToFront(j);
  if (!IsLeaf(child)) {
    Enter(child, o + 1);
    return;
  }
  if (o == t.MaxOrder1 || full) return;
  // The context extended by c is met for the second time: it gets a node,
  // whose one successor so far is the byte after the earlier occurrence.
  uint32_t q = LeafPosition(child);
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
  Enter(x, o + 1);
}

void Updater::Compressed(uint32_t i, Ref nodeRef, ContextNode* n, uint32_t o) {
  PathRecord* path = PathAt(a, n->List);
  uint32_t sp = s.PathPos[i];
  if (c == data[path->Text + sp]) {
    if (sp == 0) {
      s.PathT[i] = n->T;
      n->T++;
      s.PathO[i] += n->O;
    }
    if (o >= t.MaxOrder2) {
      s.PathO[i + 1] += s.PathO[i];
      path->O2++;
    } else if (sp != path->Last) {
      Follow(i, nodeRef, o + 1, sp + 1);
    } else if (path->Next != NoNode) {
      Enter(path->Next, o + 1);
    } else if (!(o > t.MaxOrder1 && s.PathT[i] > 1)) {
      // Nothing is known beyond the path's end but the data itself: the path
      // grows by the character that follows it there.
      if (path->Last == 0) t.IneffectiveCount--;
      path->Last++;
      Follow(i, nodeRef, o + 1, sp + 1);
    }
    return;
  }
  if (o > t.MaxOrder1 || (full && path->Next == NoNode)) {
    // The path is cut where the mismatch happened; nothing is made.
    if (sp > 0) {
      path->Text = p - sp;
      path->Last = static_cast<uint16_t>(sp - 1);
      if (path->Last == 0) t.IneffectiveCount++;
    } else {
      if (path->Last != 0) t.IneffectiveCount++;
      path->Last = 0;
      std::fputs("*", Console());
    }
    return;
  }
  // A mismatch on a path that has a Next while memory is full: cutting it
  // would strand the node behind it at a lower order, so it stays as it is.
  if (full) return;
  SecondSuccessor(i, n, o, path, sp);
}

// The context at path position sp gets a second successor, c: an ordinary
// node with two entries takes that position.
void Updater::SecondSuccessor(uint32_t i, ContextNode* n, uint32_t o, PathRecord* path, uint32_t sp) {
  Ref listRef = AllocBlock(a, 2 * EntryRequest);
  t.EntryCount += 2;
  SymbolList two{a.At(listRef), 2};
  two.SetSymbol(0, c);
  two.SetCount(0, 1);
  two.SetChild(0, Leaf(p));
  two.SetSymbol(1, data[path->Text + sp]);
  uint32_t beyond = path->Next != NoNode ? path->Next : Leaf(path->Text + sp);
  bool atMaxOrder2 = i == 0 && o == t.MaxOrder2;

  if (sp == 0 && (path->Last == 0 || o == t.MaxOrder1)) {
    // The node itself becomes ordinary; its path is dropped.
    n->K = 2;
    n->List = listRef;
    if (atMaxOrder2) n->O = path->O2;
    two.SetCount(1, n->T);
    two.SetChild(1, beyond);
    n->T++;
    bool ineffective = path->Last == 0;
    FreeBlock(a, a.RefOf(reinterpret_cast<uint8_t*>(path)), PathRecordRequest);
    t.CompressedCount--;
    if (ineffective) t.IneffectiveCount--;
  } else if (sp > 0 && (sp == path->Last || o == t.MaxOrder1)) {
    // The path ends before position sp, where a new node takes over.
    Ref x = NewNode(2, s.PathT[i] + 1, atMaxOrder2 ? path->O2 : s.PathO[i], listRef);
    two.SetCount(1, s.PathT[i]);
    two.SetChild(1, beyond);
    path->Last = static_cast<uint16_t>(sp - 1);
    if (path->Last == 0) t.IneffectiveCount++;
    path->Next = x;
  } else if (sp == 0) {
    // The node becomes ordinary and its path moves one character down into a copy.
    Ref copy = NewNode(PathCompressedK, n->T, n->O, n->List);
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
    Ref x = NewNode(2, s.PathT[i] + 1, s.PathO[i], listRef);
    Ref y = NewNode(PathCompressedK, s.PathT[i], s.PathO[i], NoNode);
    Ref qr = AllocBlock(a, PathRecordRequest);
    t.CompressedCount++;
    NodeAt(a, y)->List = qr;
    two.SetCount(1, s.PathT[i]);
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

}  // namespace

void UpdateSuffixTree(SuffixTree& t, BlockAllocator& a, const DataBuffer& d, const CodingOutcome& outcome) {
  ActiveContextSet& s = t.Set;
  Updater u{t, a, s, d.Start, d.Cur, d.Start[d.Cur], a.MemoryFull};
  Ref credited = NoNode;
  bool credit = ChooseCredited(t, a, u.c, outcome, &credited);

  uint32_t order0 = SlotOrder(t, 0);
  if (order0 > t.ActualMO) t.ActualMO = order0;

  uint32_t m = s.SlotCount;
  for (uint32_t i = 0; i < m; i++) {
    Ref nodeRef = s.Node[i];
    ContextNode* n = NodeAt(a, nodeRef);
    uint32_t o = t.PathCompression ? s.Order[i] : m - 1 - i;
    if (n->K != PathCompressedK)
      u.Ordinary(n, o);
    else
      u.Compressed(i, nodeRef, n, o);
  }
  if (t.PathCompression) s.Order[u.k] = 0;
  s.Node[u.k] = t.Root;
  s.SlotCount = u.k + 1;
  if (credit) NodeAt(a, credited)->O++;
  UpdateMemoryFull(a);
}
