#include "coder/model.h"

#include "context/sparse_contexts.h"
#include "context/suffix_tree.h"

namespace vorl {

void StartModel(Model& m, uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression) {
  InitSuffixTree(m.Tree, m.Alloc, maxOrder1, maxOrder2, pathCompression);
  InitSparseContexts(m.Sparse, m.Alloc, sMaxOrder1);
  InitEstimator(m.Est, m.Alloc, maxOrder1, sMaxOrder1);
  if (sMaxOrder1 != 0) PrepareSparseTables(m.Tables);
}

namespace {

// What NewMAllocBlock charges for a block of `size` bytes.
constexpr uint64_t HeapCharge(uint64_t size) { return size + 8; }

}  // namespace

uint64_t ModelSetUpBytes(uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression,
                         uint64_t length) {
  const uint64_t rows = uint64_t{maxOrder1} + 1, slots = uint64_t{maxOrder2} + 1;
  const uint64_t sparsePairs = uint64_t{sMaxOrder1} * (sMaxOrder1 > 0 ? sMaxOrder1 - 1 : 0) / 2;
  uint64_t bytes = StaticBytesAtLoad + StaticBytesOfTables + SuperBlockSize;
  bytes += (pathCompression ? 5 : 1) * HeapCharge(4 * slots);  // the active set's slots
  bytes += HeapCharge(rows * 256 * sizeof(float));             // RelFreq
  bytes += HeapCharge(rows * sizeof(float));                   // the context weights
  if (sMaxOrder1 != 0) bytes += HeapCharge(sparsePairs * sizeof(float));
  return bytes + HeapCharge(length);
}

uint64_t ModelGrowthPerPosition(uint32_t maxOrder1, uint32_t sMaxOrder1) {
  constexpr uint64_t PerContext = MaxBlockRequest + NodeRequest + PathRecordRequest;
  const uint64_t sparsePairs = uint64_t{sMaxOrder1} * (sMaxOrder1 > 0 ? sMaxOrder1 - 1 : 0) / 2;
  return (uint64_t{maxOrder1} + 1) * PerContext + sparsePairs * (PerContext + sListStructRequest);
}

uint64_t ModelMemoryBound(uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression,
                          uint32_t memLimitMb, uint64_t length) {
  const uint64_t limit = uint64_t{memLimitMb} << 20;
  const uint64_t setUp = ModelSetUpBytes(maxOrder1, maxOrder2, sMaxOrder1, pathCompression, length);
  const uint64_t growth = ModelGrowthPerPosition(maxOrder1, sMaxOrder1);
  // A SuperBlock is taken whole. (The position that fills the memory may
  // still finish its records beyond the limit, by far less than the slack
  // the budget keeps for the process.)
  if (setUp + SuperBlockSize >= limit || length >= (limit - setUp - SuperBlockSize) / growth) return limit;
  return setUp + length * growth + SuperBlockSize;
}

}  // namespace vorl
