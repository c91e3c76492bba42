#include "driver/reports.h"

#include "context/dump_format.h"
#include "context/sparse_dump.h"
#include "context/suffix_tree_dump.h"
#include "context/suffix_tree_update.h"
#include "driver/console.h"
#include "driver/container.h"
#include "driver/output_guard.h"
#include "platform/tick.h"

namespace {

constexpr const char* WipeProgress =
    "\r                                                                                    \r";

struct Elapsed {
  uint32_t Hours, Minutes, Seconds, Milliseconds;
};

Elapsed Split(uint32_t e) {
  return Elapsed{e / 3600000, (e % 3600000) / 60000, (e % 60000) / 1000, e % 1000};
}

void CloseOutputFile(Run& r) {
  bool ok = CloseOutput(r.OutputFile);
  r.OutputFile = nullptr;
  if (!ok) Fatal(-2, "\nSpecified output file could not be written.");
  ReleaseOutput();  // complete: an interruption from now on leaves it
  r.EndTick = TickMilliseconds();
}

// One more update with the last byte, so that the dumps show the structures
// that end with it. An empty input has no last byte.
void FinalUpdate(Run& r) {
  Model& m = r.TheModel;
  if (r.Data.Length == 0) return;
  if (m.Sparse.sMaxOrder1 != 0)
    UpdateSparseContexts(m.Sparse, m.Tree, m.Alloc, r.Data, m.Est.Outcome.CodedOrder != NotCoded);
  UpdateSuffixTree(m.Tree, m.Alloc, r.Data, m.Est.Outcome);
}

void PrintSummary(Run& r) {
  const RunSettings& s = r.Settings;
  const Model& m = r.TheModel;
  FILE* out = Console();
  std::fprintf(out, "MaxOrder1 = %u. MaxOrder2 = %u. Actual max order = %u.\n", s.MaxOrder1, s.MaxOrder2,
               m.Tree.ActualMO);
  std::fprintf(out, "Fixedly distant contexts max order = %u.\n", s.sMaxOrder1);
  uint32_t treeBytes = SuffixTreeBytes(m.Tree) + (NodeAt(m.Alloc, m.Tree.Root)->K == 0 ? 9 : 0);
  std::fprintf(out,
               "Memory used: %.1fMb (suffix tree: %u, sparse suffix tree: %u, data buffer: %u, other arrays: %u, "
               "vainly allocated: %u).\n",
               MemoryInUse(r.Alloc) / 1048576.0, treeBytes, SparseTreeBytes(m.Sparse), r.Data.Length,
               OtherArraysBytes(s, r.Alloc), r.Alloc.BytesInFreeLists + r.Alloc.BytesLeft);
}

void PrintElapsed(Run& r, bool withHint) {
  Elapsed e = Split(r.EndTick - r.StartTick);
  std::fprintf(Console(), "Elapsed time: %02u:%02u:%02u.%03u sec.\n", e.Hours, e.Minutes, e.Seconds, e.Milliseconds);
  if (withHint) std::fputs("Use /ts for more precise values of used memory and elapsed time.\n", Console());
  std::fputs("\n", Console());
}

void PrintTerseLine(Run& r) {
  const RunSettings& s = r.Settings;
  const Model& m = r.TheModel;
  FILE* out = Console();
  std::fputs("Vorl5819", out);
  if (s.NoPathCompression)
    std::fprintf(out, "/npc/o%u/so%u", s.MaxOrder1, s.sMaxOrder1);
  else
    std::fprintf(out, "/o%u/do%u", s.MaxOrder1, s.MaxOrder2);
  if (s.ExtraArgsGiven) std::fprintf(out, "(aa=%g,ab=%g,ac=%g)", s.aa, s.ab, s.ac);
  std::fprintf(out, "\t%u\t%u\t%u", MemoryInUse(r.Alloc), r.EndTick - r.StartTick, r.Coder.Encoder.OutputByteCount);
  std::fprintf(out, "\tST=%u,Nodes=%u,fdST=%u,fdNodes=%u,ActualMO=%u", SuffixTreeBytes(m.Tree), m.Tree.NodeCount,
               SparseTreeBytes(m.Sparse), m.Sparse.fdNodes, m.Tree.ActualMO);
  if (r.Alloc.MemoryLimit < (MaxMemLimitMb << 20) && UpdateMemoryFull(r.Alloc))
    std::fprintf(out, "\t/m%u", r.Alloc.MemoryLimit >> 20);
  std::fputs("\n", out);
}

}  // namespace

uint32_t MemoryInUse(const BlockAllocator& a) { return a.StaticBytes + a.BytesObtained; }

uint32_t SuffixTreeBytes(const SuffixTree& t) { return 9 * (t.EntryCount + 2 * t.NodeCount) + 12 * t.CompressedCount; }

uint32_t SparseTreeBytes(const SparseContexts& sc) {
  return 9 * (sc.SparseEntryCount + 2 * sc.fdNodes) + 14 * sc.sListAllocated;
}

uint32_t OtherArraysBytes(const RunSettings& s, const BlockAllocator& a) {
  uint32_t bytes = 23744480 + 1028 * s.MaxOrder1 + 4 * s.MaxOrder2 + 8 * a.MAllocBlockCount;
  if (s.sMaxOrder1 != 0) bytes += 2 * s.sMaxOrder1 * (s.sMaxOrder1 - 1);
  if (!s.NoPathCompression) bytes += 16 * (s.MaxOrder2 + 1);
  return bytes;
}

void PrintProgress(void* context) {
  Run& r = *static_cast<Run*>(context);
  const Model& m = r.TheModel;
  FILE* out = Console();
  Elapsed e = Split(TickMilliseconds() - r.StartTick);
  std::fprintf(out, "\r%.1f%% done. ", m.BytesDone * 100.0 / r.Data.Length);
  if (!r.Settings.DecodeMode)
    std::fprintf(out, "CR %2.1f. ", static_cast<double>(m.BytesDone) / r.Coder.Encoder.OutputByteCount);
  std::fprintf(out, "Mem %2uMb (ST %u", MemoryInUse(r.Alloc) >> 20, SuffixTreeBytes(m.Tree) >> 20);
  if (r.Settings.sMaxOrder1 != 0) std::fprintf(out, "+%u", SparseTreeBytes(m.Sparse) >> 20);
  std::fprintf(out, "Mb). ST depth %u. ET %02u:%02u:%02u", m.Tree.ActualMO, e.Hours, e.Minutes, e.Seconds);
  std::fputs("    ", out);
  std::fflush(out);
}

void PrintEncodeStats(Run& r) {
  CloseOutputFile(r);
  Model& m = r.TheModel;
  FILE* out = Console();
  if (r.Settings.PrintFinalSuffixTree) {
    FinalUpdate(r);
    r.Data.Cur++;
    std::fputs("=== Printing final suffix tree ===\n", out);
    PrintSuffixTree(out, m.Tree, m.Alloc, r.Data);
    uint8_t last = r.Data.Length != 0 ? r.Data.Start[r.Data.Cur - 1] : 0;
    std::fprintf(out, "Active contexts after inserting %c (offs. %u):\n", ShownByte(last), m.BytesDone - 1);
    PrintActiveContexts(out, m.Tree, m.Alloc, r.Data);
    if (r.Settings.sMaxOrder1 != 0) {
      std::fprintf(out, "Sparse structs after inserting %c (offs. %u):\n", ShownByte(last), m.BytesDone - 1);
      PrintSparseContexts(out, m.Sparse, m.Alloc, r.Data);
      std::fputs("\n", out);
    }
  }
  if (r.Settings.TerseStatistics) {
    PrintTerseLine(r);
  } else {
    std::fputs(WipeProgress, out);
    uint32_t packed = r.Coder.Encoder.OutputByteCount;
    std::fprintf(out, "Compression ratio: %u/%u = %.2f (including header: %u bytes).\n", m.BytesDone, packed,
                 static_cast<double>(m.BytesDone) / packed, ContainerHeaderSize);
    PrintSummary(r);
    std::fputs("Suffix tree: ", out);
    const SuffixTree& t = m.Tree;
    if (r.Settings.NoPathCompression)
      std::fprintf(out, "%u nodes, including %u deterministic.\n", t.NodeCount, t.DeterministicCount);
    else
      std::fprintf(out, "%u normal + %u compressed nodes; %u compressed ineffectively (%u bytes waste).\n",
                   t.NodeCount - t.CompressedCount, t.CompressedCount, t.IneffectiveCount, 3 * t.IneffectiveCount);
    PrintElapsed(r, true);
  }
  ReleaseAll(r.Alloc);
}

void PrintDecodeStats(Run& r) {
  CloseOutputFile(r);
  Model& m = r.TheModel;
  FILE* out = Console();
  if (r.Settings.PrintFinalSuffixTree) {
    std::fputs("=== Printing final suffix tree ===\n", out);
    FinalUpdate(r);
    PrintSuffixTree(out, m.Tree, m.Alloc, r.Data);
  }
  if (!r.Settings.TerseStatistics) {
    std::fputs(WipeProgress, out);
    PrintSummary(r);
    PrintElapsed(r, false);
  }
  ReleaseAll(r.Alloc);
}
