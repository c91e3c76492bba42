// Figures of a run as the reports print them, derived from the allocator's,
// the tree's and the sparse contexts' counters, in unsigned 32-bit arithmetic
// (they wrap as the printed figures do).
#pragma once
#include <cstdint>

#include "alloc/block_allocator.h"
#include "run/model_settings.h"
#include "context/sparse_contexts.h"
#include "context/suffix_tree.h"

uint32_t MemoryInUse(const BlockAllocator& a);
uint32_t SuffixTreeBytes(const SuffixTree& t);
uint32_t SparseTreeBytes(const SparseContexts& sc);
uint32_t OtherArraysBytes(const ModelSettings& s, const BlockAllocator& a);

// The memory limit was reached, for a limit below the largest one (the terse
// line's last field). Recomputes MemoryFull.
bool LimitReached(BlockAllocator& a);
