#include "run/run_figures.h"

uint32_t MemoryInUse(const BlockAllocator& a) { return a.StaticBytes + a.BytesObtained; }

uint32_t SuffixTreeBytes(const SuffixTree& t) { return 9 * (t.EntryCount + 2 * t.NodeCount) + 12 * t.CompressedCount; }

uint32_t SparseTreeBytes(const SparseContexts& sc) {
  return 9 * (sc.SparseEntryCount + 2 * sc.fdNodes) + 14 * sc.sListAllocated;
}

uint32_t OtherArraysBytes(const ModelSettings& s, const BlockAllocator& a) {
  uint32_t bytes = 23744480 + 1028 * s.MaxOrder1 + 4 * s.MaxOrder2 + 8 * a.MAllocBlockCount;
  if (s.sMaxOrder1 != 0) bytes += 2 * s.sMaxOrder1 * (s.sMaxOrder1 - 1);
  if (!s.NoPathCompression) bytes += 16 * (s.MaxOrder2 + 1);
  return bytes;
}

bool LimitReached(BlockAllocator& a) { return a.MemoryLimit < (MaxMemLimitMb << 20) && UpdateMemoryFull(a); }
