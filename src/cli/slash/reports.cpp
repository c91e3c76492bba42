#include "cli/slash/reports.h"

#include "cli/files.h"
#include "cli/output_guard.h"
#include "cli/slash/fatal.h"
#include "context/dump_format.h"
#include "context/sparse_dump.h"
#include "context/suffix_tree_dump.h"
#include "context/suffix_tree_update.h"
#include "platform/tick.h"

namespace vorl {

Elapsed Split(uint32_t e) { return Elapsed{e / 3600000, (e % 3600000) / 60000, (e % 60000) / 1000, e % 1000}; }

void CloseOutputFile(SlashSession& r) {
  bool ok = CloseOutput(r.OutputFile);
  r.OutputFile = nullptr;
  if (!ok) Fatal(r, OutputNotWritten);
  ReleaseOutput();  // complete: an interruption from now on leaves it
  r.EndTick = TickMilliseconds();
}

void PrintElapsed(SlashSession& r, bool withHint) {
  Elapsed e = Split(r.EndTick - r.StartTick);
  std::fprintf(r.Console, "Elapsed time: %02u:%02u:%02u.%03u sec.\n", e.Hours, e.Minutes, e.Seconds, e.Milliseconds);
  if (withHint) std::fputs("Use /ts for more precise values of used memory and elapsed time.\n", r.Console);
  std::fputs("\n", r.Console);
}

namespace {

// One more update with the last byte, so that the dumps show the structures
// that end with it. An empty input has no last byte.
void FinalUpdate(SlashSession& r) {
  Model& m = r.Coding.TheModel;
  if (m.Data.Length == 0) return;
  if (m.Sparse.sMaxOrder1 != 0)
    UpdateSparseContexts(m.Sparse, m.Tree, m.Alloc, m.Data, m.Est.Outcome.CodedOrder != NotCoded);
  UpdateSuffixTree(m.Tree, m.Alloc, m.Data, m.Est.Outcome);
}

void PrintSummary(SlashSession& r) {
  const SlashSettings& s = r.Settings;
  const Model& m = r.Coding.TheModel;
  FILE* out = r.Console;
  std::fprintf(out, "MaxOrder1 = %u. MaxOrder2 = %u. Actual max order = %u.\n", s.MaxOrder1, s.MaxOrder2,
               m.Tree.ActualMO);
  std::fprintf(out, "Fixedly distant contexts max order = %u.\n", s.sMaxOrder1);
  uint32_t treeBytes = SuffixTreeBytes(m.Tree) + (NodeAt(m.Alloc, m.Tree.Root)->K == 0 ? 9 : 0);
  std::fprintf(out,
               "Memory used: %.1fMb (suffix tree: %u, sparse suffix tree: %u, data buffer: %u, other arrays: %u, "
               "vainly allocated: %u).\n",
               MemoryInUse(m.Alloc) / 1048576.0, treeBytes, SparseTreeBytes(m.Sparse), m.Data.Length,
               OtherArraysBytes(s, m.Alloc), m.Alloc.BytesInFreeLists + m.Alloc.BytesLeft);
}

void PrintTerseLine(SlashSession& r) {
  const SlashSettings& s = r.Settings;
  const Model& m = r.Coding.TheModel;
  FILE* out = r.Console;
  PrintTerseHead(out, s);
  if (s.ExtraArgsGiven) std::fprintf(out, "(aa=%g,ab=%g,ac=%g)", s.aa, s.ab, s.ac);
  std::fprintf(out, "\t%u\t%u\t%u", MemoryInUse(m.Alloc), r.EndTick - r.StartTick,
               r.Coding.Coder.Encoder.OutputByteCount);
  std::fprintf(out, "\tST=%u,Nodes=%u,fdST=%u,fdNodes=%u,ActualMO=%u", SuffixTreeBytes(m.Tree), m.Tree.NodeCount,
               SparseTreeBytes(m.Sparse), m.Sparse.fdNodes, m.Tree.ActualMO);
  if (LimitReached(r.Coding.Alloc)) std::fprintf(out, "\t/m%u", r.Coding.Alloc.MemoryLimit >> 20);
  std::fputs("\n", out);
}

}  // namespace

bool PrintProgress(void* context) {
  SlashSession& r = *static_cast<SlashSession*>(context);
  const Model& m = r.Coding.TheModel;
  FILE* out = r.Console;
  Elapsed e = Split(TickMilliseconds() - r.StartTick);
  std::fprintf(out, "\r%.1f%% done. ", m.BytesDone * 100.0 / m.Data.Length);
  if (!r.Settings.DecodeMode)
    std::fprintf(out, "CR %2.1f. ", static_cast<double>(m.BytesDone) / r.Coding.Coder.Encoder.OutputByteCount);
  std::fprintf(out, "Mem %2uMb (ST %u", MemoryInUse(m.Alloc) >> 20, SuffixTreeBytes(m.Tree) >> 20);
  if (r.Settings.sMaxOrder1 != 0) std::fprintf(out, "+%u", SparseTreeBytes(m.Sparse) >> 20);
  std::fprintf(out, "Mb). ST depth %u. ET %02u:%02u:%02u", m.Tree.ActualMO, e.Hours, e.Minutes, e.Seconds);
  std::fputs("    ", out);
  std::fflush(out);
  return true;
}

void PrintEncodeStats(SlashSession& r) {
  CloseOutputFile(r);
  Model& m = r.Coding.TheModel;
  FILE* out = r.Console;
  if (r.Settings.PrintFinalSuffixTree) {
    FinalUpdate(r);
    m.Data.Cur++;
    std::fputs("=== Printing final suffix tree ===\n", out);
    PrintSuffixTree(out, m.Tree, m.Alloc, m.Data);
    uint8_t last = m.Data.Length != 0 ? m.Data.Start[m.Data.Cur - 1] : 0;
    std::fprintf(out, "Active contexts after inserting %c (offs. %u):\n", ShownByte(last), m.BytesDone - 1);
    PrintActiveContexts(out, m.Tree, m.Alloc, m.Data);
    if (r.Settings.sMaxOrder1 != 0) {
      std::fprintf(out, "Sparse structs after inserting %c (offs. %u):\n", ShownByte(last), m.BytesDone - 1);
      PrintSparseContexts(out, m.Sparse, m.Alloc, m.Data);
      std::fputs("\n", out);
    }
  }
  if (r.Settings.TerseStatistics) {
    PrintTerseLine(r);
  } else {
    std::fputs(WipeProgress, out);
    uint32_t packed = r.Coding.Coder.Encoder.OutputByteCount;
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
  ReleaseAll(r.Coding.Alloc);
}

void PrintDecodeStats(SlashSession& r) {
  CloseOutputFile(r);
  Model& m = r.Coding.TheModel;
  FILE* out = r.Console;
  if (r.Settings.PrintFinalSuffixTree) {
    std::fputs("=== Printing final suffix tree ===\n", out);
    FinalUpdate(r);
    PrintSuffixTree(out, m.Tree, m.Alloc, m.Data);
  }
  if (!r.Settings.TerseStatistics) {
    std::fputs(WipeProgress, out);
    PrintSummary(r);
    PrintElapsed(r, false);
  }
  ReleaseAll(r.Coding.Alloc);
}

void PrintTerseHead(FILE* out, const SlashSettings& s) {
  std::fputs("Vorl5819", out);
  if (s.NoPathCompression)
    std::fprintf(out, "/npc/o%u/so%u", s.MaxOrder1, s.sMaxOrder1);
  else
    std::fprintf(out, "/o%u/do%u", s.MaxOrder1, s.MaxOrder2);
}

}  // namespace vorl
