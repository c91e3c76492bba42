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
