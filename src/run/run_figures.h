// Figures of a run as the reports print them, derived from the allocator's,
// the tree's and the sparse contexts' counters, in unsigned 32-bit arithmetic
// (they wrap as the printed figures do).
#pragma once
#include <cstdint>

#include "alloc/block_allocator.h"
#include "context/sparse_contexts.h"
#include "context/suffix_tree.h"
#include "run/coding_run.h"
#include "run/model_settings.h"

namespace vorl {

uint32_t MemoryInUse(const BlockAllocator& a);
uint32_t SuffixTreeBytes(const SuffixTree& t);
uint32_t SparseTreeBytes(const SparseContexts& sc);
uint32_t OtherArraysBytes(const ModelSettings& s, const BlockAllocator& a);

// The memory limit was reached, for a limit below the largest one (the terse
// line's last field). Recomputes MemoryFull.
bool LimitReached(BlockAllocator& a);

// The figures of a run (or, summed, of the blocks of a block-format stream)
// that the reports and the library's statistics give.
struct RunFigures {
  uint64_t BytesDone = 0;    // positions coded
  uint64_t PackedBytes = 0;  // encoding: the packed stream, header included
  uint64_t MemoryInUse = 0;
  uint64_t SuffixTreeBytes = 0;
  uint64_t SparseTreeBytes = 0;
  uint64_t OtherArraysBytes = 0;
  uint64_t VainlyAllocated = 0;
  uint64_t NodeCount = 0;
  uint64_t CompressedCount = 0;
  uint64_t DeterministicCount = 0;
  uint64_t IneffectiveCount = 0;
  uint64_t fdNodes = 0;
  uint32_t ActualMO = 0;
  bool LimitReached = false;
};

RunFigures FiguresOf(CodingRun& r);

// Adds a block's figures to a stream's: counts and sizes summed, the deepest
// order and a reached limit kept.
void AddFigures(RunFigures& total, const RunFigures& block);

}  // namespace vorl
