#include "context/suffix_tree.h"

namespace vorl {

void SymbolList::MoveToFront(uint32_t j) const {
  if (j == 0) return;
  uint8_t* s = Symbols();
  uint8_t* counts = Block + K;
  uint8_t* children = Block + 5 * K;
  uint8_t symbol = s[j];
  // Read before the shift, which overwrites entry j.
  uint32_t count = Count(j), child = Child(j);
  if (j <= 8) {
    // Most moves are short: entry by entry beats three library calls.
    for (uint32_t x = j; x > 0; x--) {
      s[x] = s[x - 1];
      Store(counts + 4 * x, Load(counts + 4 * (x - 1)));
      Store(children + 4 * x, Load(children + 4 * (x - 1)));
    }
  } else {
    std::memmove(s + 1, s, j);
    std::memmove(counts + 4, counts, 4 * j);
    std::memmove(children + 4, children, 4 * j);
  }
  s[0] = symbol;
  Store(counts, count);
  Store(children, child);
}

void PrependEntry(BlockAllocator& a, ContextNode* node, uint8_t symbol, uint32_t child) {
  uint32_t k = node->K;
  Ref fresh = AllocBlock(a, EntryRequest * (k + 1));
  SymbolList from{a.At(node->List), k};
  SymbolList to{a.At(fresh), k + 1};
  to.SetSymbol(0, symbol);
  to.SetCount(0, 1);
  to.SetChild(0, child);
  std::memcpy(to.Block + 1, from.Block, k);
  // The arrays start later in a longer list: going from k = 2 to 3, the old counts move from
  // offset 2 to 7, which is 3 symbols plus the 4 bytes of the new first count.
  std::memcpy(to.Block + (k + 1) + 4, from.Block + k, 4 * k);
  std::memcpy(to.Block + 5 * (k + 1) + 4, from.Block + 5 * k, 4 * k);
  FreeBlock(a, node->List, EntryRequest * k);
  node->List = fresh;
  node->K = static_cast<uint16_t>(k + 1);
}

void InitSuffixTree(SuffixTree& t, BlockAllocator& a, uint32_t maxOrder1, uint32_t maxOrder2, bool pathCompression) {
  t.MaxOrder1 = maxOrder1;
  t.MaxOrder2 = maxOrder2;
  t.PathCompression = pathCompression;
  t.IneffectiveCount = 0;
  t.EntryCount = 0;
  t.CompressedCount = 0;
  t.ActualMO = 0;
  // The memory figures (and through them the coded output) count the slots as
  // arrays of 4-byte entries: five with path compression, one without.
  uint64_t slots = uint64_t{maxOrder2} + 1;
  t.Set.Slots = static_cast<ActiveSlot*>(
      NewMAllocBlockChargedAs(a, sizeof(ActiveSlot) * slots, pathCompression ? 5 : 1, 4 * slots));
  if (t.Set.Slots == nullptr) return;  // refused: the run ends with the allocator's failure
  t.Set.Slots[0].Order = 0;
  t.Set.SlotCount = 1;
  t.NodeCount = 1;
  t.Root = AllocBlock(a, NodeRequest);
  ContextNode* root = NodeAt(a, t.Root);
  root->K = 0;
  root->T = 0;
  root->O = 0;
  root->SparseLink = NoNode;
  // The empty root already counts as deterministic: its first entry leaves this count alone and
  // its second lowers it.
  t.DeterministicCount = 1;
  // Even an empty list gets a block, because PrependEntry frees the old one with a request of 9·K,
  // here 0.
  root->List = AllocBlock(a, 0);
  t.Set.Slots[0].Node = t.Root;
}

}  // namespace vorl
