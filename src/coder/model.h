// The context model of one run: the suffix tree with its active contexts, the
// sparse contexts, the estimator and the secondary-estimation tables, over the
// data buffer and the block allocator.
#pragma once
#include <cstdint>

#include "alloc/block_allocator.h"
#include "coder/estimator.h"
#include "coder/interpolation_table.h"
#include "coder/secondary_estimation.h"
#include "common/data_buffer.h"
#include "context/sparse_contexts.h"
#include "context/suffix_tree.h"

namespace vorl {

struct Model {
  BlockAllocator& Alloc;
  DataBuffer& Data;
  TableFamilies& Tables;
  SuffixTree Tree;
  SparseContexts Sparse;
  Estimator Est;
  AgreementTable RowAgreement;  // the agreement bits of the row whose candidates are being decided
  uint32_t BytesDone = 0;       // positions processed, the raw first byte counting as one

  Model(BlockAllocator& a, DataBuffer& d, TableFamilies& f) : Alloc(a), Data(d), Tables(f) {}
};

// The suffix tree, the first sparse record and the estimator's arrays.
void StartModel(Model& m, uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression);

// What a model charges to its memory limit before it codes anything: the
// fixed arrays, the first SuperBlock, the active set's and the estimator's
// arrays for these orders, and a data buffer of `length` bytes. A limit at or
// below it is too small even for the fixed arrays, and nothing is coded.
uint64_t ModelSetUpBytes(uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression,
                         uint64_t length);

// The most a model can add to its memory at one position: only contexts up
// to MaxOrder1 make records (those beyond live on compressed paths), each at
// most a node, a path record and a list one entry longer, whose old list
// stays on a free list; and each fixedly distant context the same and its
// record. Far above what real data takes, it bounds what any data can.
uint64_t ModelGrowthPerPosition(uint32_t maxOrder1, uint32_t sMaxOrder1);

// The memory a model over `length` bytes can take: its limit, or less when so
// few positions cannot fill it.
uint64_t ModelMemoryBound(uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression,
                          uint32_t memLimitMb, uint64_t length);

}  // namespace vorl
