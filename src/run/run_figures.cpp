#include "run/run_figures.h"

namespace vorl {

uint32_t MemoryInUse(const BlockAllocator& a) { return a.StaticBytes + a.BytesObtained; }

// For example, 10 entries, 3 nodes and 2 compressed give 9 * 16 + 24 = 168 bytes.
uint32_t SuffixTreeBytes(const SuffixTree& t) { return 9 * (t.EntryCount + 2 * t.NodeCount) + 12 * t.CompressedCount; }

uint32_t SparseTreeBytes(const SparseContexts& sc) {
  return 9 * (sc.SparseEntryCount + 2 * sc.fdNodes) + 14 * sc.sListAllocated;
}

uint32_t OtherArraysBytes(const ModelSettings& s, const BlockAllocator& a) {
  uint32_t bytes = 23744480 + 1028 * s.MaxOrder1 + 4 * s.MaxOrder2 + 8 * a.MAllocBlockCount;
  // A span of 4 adds 2 * 4 * 3 = 24 bytes.
  if (s.sMaxOrder1 != 0) bytes += 2 * s.sMaxOrder1 * (s.sMaxOrder1 - 1);
  if (!s.NoPathCompression) bytes += 16 * (s.MaxOrder2 + 1);
  return bytes;
}

// At the largest limit the test stops early, so UpdateMemoryFull is not called and the flag keeps
// its earlier value.
bool LimitReached(BlockAllocator& a) { return a.MemoryLimit < (MaxMemLimitMb << 20) && UpdateMemoryFull(a); }

RunFigures FiguresOf(CodingRun& r) {
  const Model& m = r.TheModel;
  RunFigures f;
  f.BytesDone = m.BytesDone;
  f.PackedBytes = r.Coder.Decoding ? 0 : r.Coder.Encoder.OutputByteCount;
  f.MemoryInUse = MemoryInUse(r.Alloc);
  f.SuffixTreeBytes = SuffixTreeBytes(m.Tree);
  f.SparseTreeBytes = SparseTreeBytes(m.Sparse);
  f.OtherArraysBytes = OtherArraysBytes(r.Settings, r.Alloc);
  f.VainlyAllocated = r.Alloc.BytesInFreeLists + r.Alloc.BytesLeft;
  f.NodeCount = m.Tree.NodeCount;
  f.CompressedCount = m.Tree.CompressedCount;
  f.DeterministicCount = m.Tree.DeterministicCount;
  f.IneffectiveCount = m.Tree.IneffectiveCount;
  f.fdNodes = m.Sparse.fdNodes;
  f.ActualMO = m.Tree.ActualMO;
  f.LimitReached = LimitReached(r.Alloc);
  return f;
}

// The sums are 64-bit, so a stream's total can pass 4 GiB although the size helpers return 32
// bits.
void AddFigures(RunFigures& total, const RunFigures& block) {
  total.BytesDone += block.BytesDone;
  total.PackedBytes += block.PackedBytes;
  total.MemoryInUse += block.MemoryInUse;
  total.SuffixTreeBytes += block.SuffixTreeBytes;
  total.SparseTreeBytes += block.SparseTreeBytes;
  total.OtherArraysBytes += block.OtherArraysBytes;
  total.VainlyAllocated += block.VainlyAllocated;
  total.NodeCount += block.NodeCount;
  total.CompressedCount += block.CompressedCount;
  total.DeterministicCount += block.DeterministicCount;
  total.IneffectiveCount += block.IneffectiveCount;
  total.fdNodes += block.fdNodes;
  if (block.ActualMO > total.ActualMO) total.ActualMO = block.ActualMO;
  total.LimitReached = total.LimitReached || block.LimitReached;
}

}  // namespace vorl
