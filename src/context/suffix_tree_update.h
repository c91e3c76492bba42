// Advancing the suffix tree and the active contexts by the byte at Cur.
#pragma once
#include <cstdint>

#include "context/suffix_tree.h"

namespace vorl {

constexpr uint32_t NotCoded = 0xFFFFFFFFu;  // CodedOrder / CodedSlot when nobody saw the byte

// What the estimator left behind about the byte at Cur, for crediting the
// context that predicted it best.
struct CodingOutcome {
  uint32_t CodedOrder = NotCoded;  // order of the context the byte was coded in
  uint32_t CodedSlot = NotCoded;   // its slot
  const float* RelFreq = nullptr;  // rows of 256 relative frequencies, row 0 after the leading run
};

// Records the byte at Cur in every active context (counts, totals, list
// order), makes nodes for contexts met for the second time, grows, follows,
// cuts or splits compressed paths, moves every slot one order deeper where
// the tree allows, credits one context, and finally recomputes MemoryFull.
void UpdateSuffixTree(SuffixTree& t, BlockAllocator& a, const DataBuffer& d, const CodingOutcome& outcome);

}  // namespace vorl
