// The suffix trie of the data, built on line one byte at a time, and the set
// of contexts active at the current position.
//
// A node stands for one context (a string of the input; its order is the
// string's length) and keeps, for each byte that has followed it, a count and
// a child. A child seen only once is a leaf: the DataBuffer position of that
// one occurrence, because a context seen once needs no node. With path
// compression a chain of contexts that were always followed by the same
// string is one path-compressed node whose PathRecord points at that string
// in the DataBuffer.
//
// All records live in the block allocator's memory and refer to each other by
// 32-bit offsets (Ref). Their request sizes (node 18, list 9 per entry, path
// 12) are part of the memory accounting and so of the coded output.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "alloc/block_allocator.h"
#include "common/data_buffer.h"
#include "platform/compiler.h"

namespace vorl {

constexpr uint32_t NodeRequest = 18;
constexpr uint32_t EntryRequest = 9;
constexpr uint32_t PathRecordRequest = 12;
constexpr uint16_t PathCompressedK = 257;  // K of a path-compressed node
constexpr Ref NoNode = 0;                  // offset 0 is the root, which no link ever designates

#pragma pack(push, 1)
struct ContextNode {
  uint16_t K;      // entries in List (0..256), or PathCompressedK
  uint32_t T;      // occurrences of the context followed by a byte
  uint32_t O;      // times the context was credited as the best predictor
  Ref SparseLink;  // sparse-tree node continuing this context, or NoNode
  Ref List;        // symbol list (ordinary node) or PathRecord (compressed node)
};

struct PathRecord {
  uint16_t Last;  // index of the path's last character
  uint16_t O2;    // credit count of the path position at order MaxOrder2 (wraps)
  uint32_t Text;  // DataBuffer position of the path's first character
  Ref Next;       // node after the last character, or NoNode
};
#pragma pack(pop)
static_assert(sizeof(ContextNode) == NodeRequest, "a node is 18 bytes");
static_assert(sizeof(PathRecord) == PathRecordRequest, "a path record is 12 bytes");

// A child is either a node or a leaf. Leaves carry the top bit; positions stay
// below 2^31 because the whole DataBuffer counts against a limit under 2 GiB,
// and node offsets stay below 2^31 because all SuperBlocks fit in 2 GiB.
constexpr uint32_t LeafBit = 0x80000000u;
inline bool IsLeaf(uint32_t child) { return (child & LeafBit) != 0; }
inline uint32_t Leaf(uint32_t position) {
  assert(position < LeafBit);
  return position | LeafBit;
}
inline uint32_t LeafPosition(uint32_t child) { return child & ~LeafBit; }

// A symbol list of K entries fills one block of 9·K bytes, laid out as the K
// symbols, then the K counts, then the K children, so that looking a byte up
// is one scan over contiguous bytes. Entries stand most recent first.
struct SymbolList {
  uint8_t* Block;
  uint32_t K;

  uint8_t* Symbols() const { return Block; }
  uint8_t Symbol(uint32_t j) const { return Block[j]; }
  uint32_t Count(uint32_t j) const { return Load(Block + K + 4 * j); }
  uint32_t Child(uint32_t j) const { return Load(Block + 5 * K + 4 * j); }
  void SetSymbol(uint32_t j, uint8_t c) const { Block[j] = c; }
  void SetCount(uint32_t j, uint32_t v) const { Store(Block + K + 4 * j, v); }
  void SetChild(uint32_t j, uint32_t v) const { Store(Block + 5 * K + 4 * j, v); }

  // Index of symbol c, or K when absent. The scan reads the symbols sixteen
  // at a time; with two entries or more the block holds at least 18 bytes, so
  // a chunk that runs past the symbols still lies inside the block.
  static_assert(2 * EntryRequest >= 16, "a list of two entries holds a chunk of sixteen symbols");
  uint32_t Find(uint8_t c) const {
    if (K <= 1) return K == 1 && Block[0] == c ? 0 : K;
#if VORL_SSE2
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    for (uint32_t x = 0; x < K; x += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block + x));
      uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
      if (hits != 0) {
        uint32_t j = x + CountTrailingZeros(hits);
        return j < K ? j : K;
      }
    }
    return K;
#else
    const void* hit = std::memchr(Block, c, K);
    return hit == nullptr ? K : static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - Block);
#endif
  }

  // Moves entry j to the front; the entries before it move back by one.
  void MoveToFront(uint32_t j) const;

  static uint32_t Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
};

// Grows the list of `node` by one entry at the front (symbol, count 1, child),
// in a new block of the next size; the old block is freed.
void PrependEntry(BlockAllocator& a, ContextNode* node, uint8_t symbol, uint32_t child);

// One active context: its node and, for a context inside a compressed path,
// where on the path it stands. Kept together, so that carrying a slot to the
// next position is one copy.
struct ActiveSlot {
  Ref Node;
  uint32_t Order;    // order of the slot's context
  uint32_t PathPos;  // position on a compressed path (0 = the node itself)
  uint32_t PathT;    // total shared by the implicit contexts of the path
  uint32_t PathO;    // credit count carried along the path
};
static_assert(sizeof(ActiveSlot) == 20 && offsetof(ActiveSlot, Order) == 4 && offsetof(ActiveSlot, PathPos) == 8 &&
                  offsetof(ActiveSlot, PathT) == 12,
              "Node, Order, PathPos and PathT form the first 16 bytes of a slot, PathO the last 4");

// Writes to `to` the slot one character further along the path of `from`:
// order and path position one higher, the rest the same. `to` is `from` or a
// slot before it, as the update writes the new set over the old one.
inline void StepAlongPath(const ActiveSlot& from, ActiveSlot* to) {
#if VORL_SSE2
  // Node, Order, PathPos and PathT in one 16-byte word, plus (0, 1, 1, 0) lane by lane.
  const uint32_t credit = from.PathO;
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi32(head, _mm_set_epi32(0, 1, 1, 0)));
  to->PathO = credit;
#else
  *to = ActiveSlot{from.Node, from.Order + 1, from.PathPos + 1, from.PathT, from.PathO};
#endif
}

// The contexts that predict the next byte, deepest first, the root last.
// Without path compression only Node and Order are used, and the orders run
// down by one from slot to slot.
struct ActiveContextSet {
  uint32_t SlotCount = 0;
  ActiveSlot* Slots = nullptr;
};

struct SuffixTree {
  uint32_t MaxOrder1 = 0;
  uint32_t MaxOrder2 = 0;
  bool PathCompression = true;
  Ref Root = NoNode;
  ActiveContextSet Set;
  uint32_t NodeCount = 0;
  uint32_t DeterministicCount = 0;
  uint32_t CompressedCount = 0;
  uint32_t IneffectiveCount = 0;
  uint32_t EntryCount = 0;
  uint32_t ActualMO = 0;
  // Told each time a full memory cuts a path back to its first character (the
  // command line marks each with a "*"); may be null.
  void (*PathCut)(void* context) = nullptr;
  void* PathCutContext = nullptr;
};

// The records at a reference. A hot loop passes the allocator's Base, kept in
// a local: through the allocator itself every access would reload Base, since
// the records are written through byte pointers that may alias it.
inline ContextNode* NodeAt(uint8_t* base, Ref r) { return reinterpret_cast<ContextNode*>(base + r); }
inline const ContextNode* NodeAt(const uint8_t* base, Ref r) { return reinterpret_cast<const ContextNode*>(base + r); }
inline PathRecord* PathAt(uint8_t* base, Ref r) { return reinterpret_cast<PathRecord*>(base + r); }
inline const PathRecord* PathAt(const uint8_t* base, Ref r) { return reinterpret_cast<const PathRecord*>(base + r); }
inline ContextNode* NodeAt(const BlockAllocator& a, Ref r) { return NodeAt(a.Base, r); }
inline PathRecord* PathAt(const BlockAllocator& a, Ref r) { return PathAt(a.Base, r); }
inline SymbolList ListOf(const BlockAllocator& a, const ContextNode* n) { return SymbolList{a.At(n->List), n->K}; }

// The order of slot i.
inline uint32_t SlotOrder(const SuffixTree& t, uint32_t i) { return t.Set.Slots[i].Order; }

// A slot's statistics as every reader takes them: for a slot on a compressed
// path, the one predicted character, the total shared along the path and the
// credit carried along it (at order MaxOrder2 on slot 0, the path's own O2).
struct SlotStatistics {
  uint32_t K, T, O;
};
inline SlotStatistics EffectiveStatistics(const BlockAllocator& a, const SuffixTree& t, uint32_t slot) {
  const ContextNode* n = NodeAt(a, t.Set.Slots[slot].Node);
  if (n->K != PathCompressedK) return SlotStatistics{n->K, n->T, n->O};
  uint32_t pos = t.Set.Slots[slot].PathPos;
  uint32_t total = pos != 0 ? t.Set.Slots[slot].PathT : n->T;
  uint32_t credit;
  if (slot == 0 && t.Set.Slots[0].Order == t.MaxOrder2)
    credit = PathAt(a, n->List)->O2;
  else
    credit = pos != 0 ? t.Set.Slots[slot].PathO : n->O;
  return SlotStatistics{1, total, credit};
}

// The character a compressed-path slot predicts: always one already known,
// before Cur, or the decoder would need a byte it has not made yet.
inline uint8_t PredictedCharacter(const BlockAllocator& a, const SuffixTree& t, const DataBuffer& d, uint32_t slot) {
  const PathRecord* p = PathAt(a, NodeAt(a, t.Set.Slots[slot].Node)->List);
  assert(uint64_t{p->Text} + t.Set.Slots[slot].PathPos < d.Cur);
  return d.Start[p->Text + t.Set.Slots[slot].PathPos];
}

void InitSuffixTree(SuffixTree& t, BlockAllocator& a, uint32_t maxOrder1, uint32_t maxOrder2, bool pathCompression);

}  // namespace vorl
