// Fixedly distant (sparse) contexts: a run of m bytes that lies g positions
// back (m, g >= 1, m + g <= sMaxOrder1), the g bytes nearest to the position
// being ignored. Each active one is an sListStruct record holding its node in
// a second tree, the sparse tree, whose nodes count which bytes followed that
// run at that distance. The sparse tree is made of chains: an ordinary
// suffix-tree node of order m leads through SparseLink to its node at gap 1,
// that one to the node at gap 2, and so on.
//
// All records ever made form one circular list; the first sListInUse from
// sListHead are in use, in an order that is part of the model (the estimator
// walks them in it, and crediting ties go to the earlier record).
#pragma once
#include <cstdint>
#include <vector>

#include "context/suffix_tree.h"

namespace vorl {

constexpr uint32_t sListStructRequest = 14;

#pragma pack(push, 1)
struct sListStruct {
  Ref sNode;          // sparse-tree node of this context at the current position
  uint32_t Pattern;   // bit i set when the byte at distance i + 1 belongs to the context
  uint8_t sOrder;     // span g + m
  uint8_t RunLength;  // m
  Ref NextStruct;     // next record of the circular list
};
#pragma pack(pop)
static_assert(sizeof(sListStruct) == sListStructRequest, "a sparse record is 14 bytes");

struct SparseContexts {
  uint32_t sMaxOrder1 = 0;
  Ref sListHead = 0;
  Ref sListTail = 0;
  uint32_t sListInUse = 0;
  uint32_t sListAllocated = 0;
  uint32_t fdNodes = 0;           // sparse nodes made
  uint32_t SparseEntryCount = 0;  // entries made in sparse nodes
  // The records in use in list order, kept beside the list so that a walk
  // over them need not follow the links one by one.
  std::vector<Ref> InUse;
  std::vector<uint32_t> Found;  // per record in use: index of the byte in its node, for one update
};

inline sListStruct* RecordAt(const BlockAllocator& a, Ref r) { return reinterpret_cast<sListStruct*>(a.At(r)); }

// Makes the first record (also when sparse contexts are off).
void InitSparseContexts(SparseContexts& sc, BlockAllocator& a, uint32_t sMaxOrder1);

// Credits the sparse node that gave the byte at Cur the highest relative
// frequency (when the byte was coded in some context), follows each context
// one position further or restarts it from the next free suffix-tree slot,
// records the byte in every old node, and fills the remaining slots.
void UpdateSparseContexts(SparseContexts& sc, const SuffixTree& t, BlockAllocator& a, const DataBuffer& d,
                          bool byteWasCoded);

}  // namespace vorl
