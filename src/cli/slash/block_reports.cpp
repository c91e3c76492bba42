#include "cli/slash/block_reports.h"

#include <cinttypes>
#include <cstdio>

#include "cli/slash/reports.h"
#include "platform/tick.h"

namespace vorl {

namespace {

double Ratio(uint64_t original, uint64_t packed) {
  return packed == 0 ? 0 : static_cast<double>(original) / static_cast<double>(packed);
}

void PrintModel(FILE* out, const SlashSettings& s) {
  std::fprintf(out, "MaxOrder1 = %u. MaxOrder2 = %u. ", s.MaxOrder1, s.MaxOrder2);
}

// The figures both directions report, totals over the blocks.
void PrintTotals(SlashSession& r, const BlockTotals& t) {
  const SlashSettings& s = r.Settings;
  const RunFigures& f = t.Figures;
  FILE* out = r.Console;
  PrintModel(out, s);
  std::fprintf(out, "Actual max order = %u.\n", f.ActualMO);
  std::fprintf(out, "Copied: %" PRIu64 " bytes in %" PRIu64 " copies; modelled: %" PRIu64 " bytes.\n", t.CopiedBytes,
               t.Copies, t.OriginalBytes - t.CopiedBytes);
  std::fprintf(out, "Fixedly distant contexts max order = %u.\n", s.sMaxOrder1);
  std::fprintf(out,
               "Memory used: %.1fMb at the peak of %u blocks in flight (suffix trees: %" PRIu64
               ", sparse suffix trees: %" PRIu64 ", other arrays: %" PRIu64 ", vainly allocated: %" PRIu64 ").\n",
               t.PeakMemory / 1048576.0, t.ThreadsRan, f.SuffixTreeBytes, f.SparseTreeBytes, f.OtherArraysBytes,
               f.VainlyAllocated);
  if (s.NoPathCompression)
    std::fprintf(out, "Suffix trees: %" PRIu64 " nodes, including %" PRIu64 " deterministic.\n", f.NodeCount,
                 f.DeterministicCount);
  else
    std::fprintf(
        out, "Suffix trees: %" PRIu64 " normal + %" PRIu64 " compressed nodes; %" PRIu64 " compressed ineffectively.\n",
        f.NodeCount - f.CompressedCount, f.CompressedCount, f.IneffectiveCount);
}

void PrintTerse(SlashSession& r, const BlockOptions& o, const BlockTotals& t) {
  const SlashSettings& s = r.Settings;
  const RunFigures& f = t.Figures;
  FILE* out = r.Console;
  PrintTerseHead(out, s);
  std::fprintf(out, "/k%u/w%" PRIu64, o.BlockSize >> 10, o.Repeats.Window >> 10);
  if (s.ExtraArgsGiven) std::fprintf(out, "(aa=%g,ab=%g,ac=%g)", s.aa, s.ab, s.ac);
  std::fprintf(out, "\t%" PRIu64 "\t%u\t%" PRIu64, t.PeakMemory, r.EndTick - r.StartTick, t.PackedBytes);
  std::fprintf(out, "\tST=%" PRIu64 ",Nodes=%" PRIu64 ",fdST=%" PRIu64 ",fdNodes=%" PRIu64 ",ActualMO=%u",
               f.SuffixTreeBytes, f.NodeCount, f.SparseTreeBytes, f.fdNodes, f.ActualMO);
  std::fprintf(out,
               "\tBlocks=%" PRIu64 ",Threads=%u,Copied=%" PRIu64 ",Work=%" PRIu64 ",Slowest=%" PRIu64
               ",ThreadLimit=%u,Budget=%" PRIu64,
               t.Blocks, t.ThreadsRan, t.CopiedBytes, t.WorkMs, t.SlowestMs, o.Threads, o.Budget);
  if (f.LimitReached) std::fprintf(out, "\t/m%u", s.MemLimitMb);
  std::fputs("\n", out);
}

void PrintSettings(FILE* out, const ContainerHeader& h) {
  std::fprintf(out, "Model: MaxOrder1=%u, MaxOrder2=%u, %s, fixedly distant contexts MaxOrder=%u, MemLimit=%uMb\n",
               h.MaxOrder1, h.MaxOrder2, h.NoPathCompression != 0 ? "no path compression" : "path compression",
               h.sMaxOrder1, h.MemLimitMb);
}

}  // namespace

void PrintBlockProgress(SlashSession& r, uint64_t bytesDone) {
  Elapsed e = Split(TickMilliseconds() - r.StartTick);
  FILE* out = r.Console;
  if (r.InputSize != 0)
    std::fprintf(out, "\r%.1f%% done. ", bytesDone * 100.0 / r.InputSize);
  else
    std::fprintf(out, "\r%.1fMb done. ", bytesDone / 1048576.0);
  std::fprintf(out, "ET %02u:%02u:%02u    ", e.Hours, e.Minutes, e.Seconds);
  std::fflush(out);
}

void PrintBlockEncodeStats(SlashSession& r, const BlockOptions& o, const BlockTotals& t) {
  CloseOutputFile(r);
  if (r.Settings.TerseStatistics) return PrintTerse(r, o, t);
  FILE* out = r.Console;
  std::fputs(WipeProgress, out);
  std::fprintf(out, "Compression ratio: %" PRIu64 "/%" PRIu64 " = %.2f (%" PRIu64 " blocks of %uKb, %u threads ran).\n",
               t.OriginalBytes, t.PackedBytes, Ratio(t.OriginalBytes, t.PackedBytes), t.Blocks, o.BlockSize >> 10,
               t.ThreadsRan);
  PrintTotals(r, t);
  PrintElapsed(r, true);
}

void PrintBlockDecodeStats(SlashSession& r, const BlockTotals& t) {
  CloseOutputFile(r);
  if (r.Settings.TerseStatistics) return;
  FILE* out = r.Console;
  std::fputs(WipeProgress, out);
  std::fprintf(out, "Decoded %" PRIu64 " bytes from %" PRIu64 " blocks (%u threads ran).\n", t.OriginalBytes, t.Blocks,
               t.ThreadsRan);
  PrintTotals(r, t);
  PrintElapsed(r, false);
}

void PrintSingleStreamListing(SlashSession& r, const ContainerHeader& h, uint64_t packedSize) {
  FILE* out = r.Console;
  std::fprintf(out, "%s: single stream, no checksum\n", r.InputName.c_str());
  std::fprintf(out, "Original: %u bytes\n", h.OriginalLength);
  if (packedSize != 0)
    std::fprintf(out, "Packed: %" PRIu64 " bytes (ratio %.3f)\n", packedSize, Ratio(h.OriginalLength, packedSize));
  PrintSettings(out, h);
}

void PrintBlockListing(SlashSession& r, const std::vector<StreamInfo>& streams, uint64_t packedSize,
                       const ContainerHeader* model) {
  FILE* out = r.Console;
  uint64_t original = 0, blocks = 0, copied = 0, copies = 0;
  for (const StreamInfo& s : streams) {
    original += s.OriginalLength;
    blocks += s.Blocks.size();
    for (const BlockInfo& b : s.Blocks) {
      copied += CopiedBytes(b.Record);
      copies += b.Record.CopyCount;
    }
  }
  std::fprintf(out, "%s: block format, version %u, XXH3-64 checksums, %zu stream%s\n", r.InputName.c_str(),
               streams.empty() ? 0u : streams.front().Header.Version, streams.size(), streams.size() == 1 ? "" : "s");
  std::fprintf(out, "Original: %" PRIu64 " bytes\n", original);
  std::fprintf(out, "Packed: %" PRIu64 " bytes (ratio %.3f)\n", packedSize, Ratio(original, packedSize));
  std::fprintf(out, "Copied: %" PRIu64 " bytes in %" PRIu64 " copies", copied, copies);
  if (original != 0) std::fprintf(out, " (%.1f%% of the original)", copied * 100.0 / original);
  std::fprintf(out, "; modelled: %" PRIu64 " bytes\n", original - copied);
  if (model != nullptr) PrintSettings(out, *model);
  for (size_t i = 0; i < streams.size(); i++) {
    const StreamHeader& h = streams[i].Header;
    std::fprintf(out, "Stream %zu: %zu blocks of up to %uKb, %" PRIu64 " bytes from offset %" PRIu64 ", ", i,
                 streams[i].Blocks.size(), h.BlockSize >> 10, streams[i].OriginalLength, streams[i].OriginalOffset);
    if (h.Window != 0)
      std::fprintf(out, "repeats within %" PRIu64 "Kb\n", h.Window >> 10);
    else
      std::fputs("no repeat stage\n", out);
    for (const BlockInfo& b : streams[i].Blocks) {
      std::fprintf(out, "  block %" PRIu64 ": %" PRIu64 " bytes at %" PRIu64 ", ", b.Record.Index,
                   b.Record.OriginalLength, b.Place.OriginalOffset);
      if (b.Record.CopyCount != 0)
        std::fprintf(out, "%" PRIu64 " copied in %u copies, ", CopiedBytes(b.Record), b.Record.CopyCount);
      std::fprintf(out, "packed %" PRIu64 " at %" PRIu64 "\n", PackedSize(b.Record), b.PackedOffset);
    }
  }
  std::fprintf(out, "Blocks: %" PRIu64 "\n", blocks);
}

}  // namespace vorl
