#include "cli/slash/block_flow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "blocks/block_decoder.h"
#include "blocks/block_encoder.h"
#include "blocks/block_options.h"
#include "cli/files.h"
#include "cli/output_guard.h"
#include "cli/slash/block_reports.h"
#include "cli/slash/fatal.h"
#include "cli/slash/reports.h"
#include "cli/stream_model.h"
#include "frame/random_access.h"
#include "frame/records.h"
#include "platform/tick.h"
#include "repeats/repeat_finder.h"

namespace vorl {

namespace {

constexpr uint32_t MaxBlockSizeKiB = MaxBlockSize >> 10;

uint32_t ThreadsOf(const SlashSettings& s) { return ThreadsOrDefault(s.Threads); }

uint64_t BudgetOf(const SlashSettings& s) { return s.BudgetGiven ? uint64_t{s.BudgetMb} << 20 : DefaultBudget(); }

// How the session's packed input is decoded.
DecodeOptions DecodeOptionsOf(const SlashSession& r) {
  DecodeOptions o;
  o.Threads = ThreadsOf(r.Settings);
  o.Budget = BudgetOf(r.Settings);
  o.Limit = r.Settings.Limit;
  o.PackedSize = r.PackedSize;
  return o;
}

void PrintBlockCuts(void* session, const BlockDone& b) {
  FILE* out = static_cast<SlashSession*>(session)->Console;
  for (uint32_t i = 0; i < b.PathCuts; i++) std::fputc('*', out);
}

bool ShowProgress(void* session, uint64_t bytesDone) {
  PrintBlockProgress(*static_cast<SlashSession*>(session), bytesDone);
  return true;
}

BlockEvents EventsOf(SlashSession& r) {
  BlockEvents e;
  if (!r.Settings.TerseStatistics) e.Progress = ShowProgress;
  e.Written = PrintBlockCuts;
  e.Context = &r;
  return e;
}

// Opens the packed input of a test or a listing; its first bytes tell the format.
FILE* OpenPacked(SlashSession& r, ByteSource& packed, uint8_t magic[sizeof StreamMagic], size_t* got) {
  FILE* f = OpenInput(r.InputName.c_str());
  if (f == nullptr) Fatal(r, FileNotOpened);
  r.PackedSize = MeasuredLength(f);
  FileSource(packed, f, r.InputBuffer, sizeof r.InputBuffer);
  *got = GetBytes(packed, magic, sizeof StreamMagic);
  return f;
}

}  // namespace

uint32_t SlashBlockSize(const SlashSettings& s) {
  return s.BlockSizeKiB > MaxBlockSizeKiB ? MaxBlockSize : s.BlockSizeKiB << 10;
}

int EncodeBlockFormat(SlashSession& r, const Echo& echo) {
  const SlashSettings& s = r.Settings;
  if (s.BlockSizeKiB > MaxBlockSizeKiB) Fatal(r, StatusSettingError, "\nGiven block size is out of bounds.");
  BlockOptions o;
  o.Model = s;
  o.BlockSize = SlashBlockSize(s);
  o.Threads = ThreadsOf(s);
  o.Budget = BudgetOf(s);
  o.Repeats.Window = uint64_t{s.WindowKiB} << 10;
  o.Filter = s.Filter;
  const OrderLimit defaults;
  if (s.MaxOrder1 > defaults.MaxOrder1 || s.MaxOrder2 > defaults.MaxOrder2)
    echo("Decoding needs /x%u,%u. ", std::max(s.MaxOrder1, defaults.MaxOrder1),
         std::max(s.MaxOrder2, defaults.MaxOrder2));
  echo("Blocks of %uKb. ", s.BlockSizeKiB);
  if (s.WindowKiB != 0)
    echo("Repeats within %uKb. ", s.WindowKiB);
  else
    echo("No repeat stage. ");
  echo("Encoding %s into %s:\n\n", r.InputName.c_str(), r.OutputName.c_str());
  r.InputFile = OpenInput(r.InputName.c_str());
  struct stat st {};
  if (r.InputFile == nullptr || (fstat(fileno(r.InputFile), &st) == 0 && S_ISDIR(st.st_mode))) Fatal(r, InputNotOpened);
  r.InputSize = RegularSize(r.InputFile);
  o.InputLength = MeasuredLength(r.InputFile);
  if (!CheckEncoding(o, r.Coding.Result)) Fatal(r, r.Coding.Result);
  if (IsSameFile(r.InputName.c_str(), r.OutputName.c_str())) Fatal(r, OutputIsInput);
  r.OutputFile = CreateOutput(r.OutputName.c_str(), PermissionsOf(r.InputFile));
  if (r.OutputFile == nullptr) Fatal(r, OutputNotCreated);
  GuardOutput(r.OutputName.c_str());
  ByteSource in;
  FileSource(in, r.InputFile, r.InputBuffer, sizeof r.InputBuffer);
  ByteSink out;
  FileSink(out, r.OutputFile, r.OutputBuffer, sizeof r.OutputBuffer);
  r.StartTick = TickMilliseconds();
  BlockTotals totals;
  if (!EncodeBlocks(o, in, out, EventsOf(r), totals, r.Coding.Result)) Fatal(r, r.Coding.Result);
  PrintBlockEncodeStats(r, o, totals);
  return 0;
}

int DecodeBlockFormat(SlashSession& r, const Echo& echo, const uint8_t* prefix, size_t prefixSize, ByteSource& packed) {
  echo("Block format. Decoding %s into %s:\n\n", r.InputName.c_str(), r.OutputName.c_str());
  if (IsSameFile(r.InputName.c_str(), r.OutputName.c_str())) Fatal(r, OutputIsInput);
  // Copies read their bytes back from the file restored so far. Written to
  // standard output, a device or a FIFO, which cannot give back what they
  // took, they come from a window kept in memory.
  bool readBack = !NamesStandardStream(r.OutputName.c_str());
  r.OutputFile = CreateOutput(r.OutputName.c_str(), PermissionsOf(r.InputFile), readBack);
  if (r.OutputFile == nullptr && readBack) {
    readBack = false;
    r.OutputFile = CreateOutput(r.OutputName.c_str(), PermissionsOf(r.InputFile), false);
  }
  if (r.OutputFile == nullptr) Fatal(r, OriginalNotCreated);
  struct stat st {};
  if (readBack && (fstat(fileno(r.OutputFile), &st) != 0 || !S_ISREG(st.st_mode))) readBack = false;
  GuardOutput(r.OutputName.c_str());
  ByteSink out;
  FileSink(out, r.OutputFile, r.OutputBuffer, sizeof r.OutputBuffer);
  DecodeOptions o = DecodeOptionsOf(r);
  if (readBack) {
    o.ReadBack = ReadAtFile;
    o.ReadBackContext = r.OutputFile;
  }
  r.StartTick = TickMilliseconds();
  BlockTotals totals;
  if (!DecodeBlocks(o, prefix, prefixSize, packed, out, EventsOf(r), totals, r.Coding.Result))
    Fatal(r, r.Coding.Result);
  PrintBlockDecodeStats(r, totals);
  std::fclose(r.InputFile);
  return 0;
}

int TestPacked(SlashSession& r) {
  ByteSource packed;
  uint8_t magic[sizeof StreamMagic];
  size_t got = 0;
  r.InputFile = OpenPacked(r, packed, magic, &got);
  ByteSink nowhere;
  DiscardingSink(nowhere);
  r.StartTick = TickMilliseconds();
  if (BeginsWithStreamMagic(magic, got)) {
    DecodeOptions o = DecodeOptionsOf(r);
    BlockTotals totals;
    if (!DecodeBlocks(o, magic, got, packed, nowhere, EventsOf(r), totals, r.Coding.Result)) Fatal(r, r.Coding.Result);
    if (!r.Settings.TerseStatistics) std::fputs(WipeProgress, r.Console);
    std::fprintf(r.Console,
                 "%s: block format, %" PRIu64 " blocks, %" PRIu64 " bytes: every record and checksum is right.\n",
                 r.InputName.c_str(), totals.Blocks, totals.OriginalBytes);
    return 0;
  }
  CodingRun& c = r.Coding;
  ContainerHeader h;
  if (!ReadHeader(magic, got, packed, &h, c.Result)) Fatal(r, r.Coding.Result);
  HeaderCheck check = CheckHeader(h);
  if (check != HeaderCheck::Accepted) Fatal(r, HeaderStatus(check), HeaderMessage(check));
  if (!StartDecoding(c, h, nullptr) || !DecodeFrom(c, packed, nowhere, ProgressReporter{})) Fatal(r, r.Coding.Result);
  std::fprintf(r.Console,
               "%s: single stream, %u bytes: decoded to its end with nothing left over. This format carries no "
               "checksum, so that is all a test can tell.\n",
               r.InputName.c_str(), h.OriginalLength);
  return 0;
}

namespace {

// The listing of the packed file open as r.InputFile, named r.InputName on
// the console; false, with the failure set, when it cannot be listed.
bool ListPackedFile(SlashSession& r, Failure& failure) {
  ByteSource packed;
  FileSource(packed, r.InputFile, r.InputBuffer, sizeof r.InputBuffer);
  uint8_t magic[sizeof StreamMagic];
  size_t got = GetBytes(packed, magic, sizeof magic);
  uint64_t size = RegularSize(r.InputFile);
  if (!BeginsWithStreamMagic(magic, got)) {
    ContainerHeader h;
    if (!ReadHeader(magic, got, packed, &h, failure)) return false;
    HeaderCheck check = CheckHeader(h);
    if (check != HeaderCheck::Accepted) {
      Fail(failure, HeaderStatus(check), HeaderMessage(check));
      return false;
    }
    PrintSingleStreamListing(r, h, size);
    return true;
  }
  if (size == 0) {
    Fail(failure, StatusFileError, "\nA listing of the block format needs a file it can seek in.");
    return false;
  }
  PackedFile file{ReadAtFile, r.InputFile, size};
  std::vector<StreamInfo> streams;
  FrameStatus s = ListStreams(file, streams);
  if (!s.Ok()) {
    Fail(failure, s.Status, s.Message.c_str());
    return false;
  }
  // The model settings are those of the first stream with blocks.
  std::vector<ContainerHeader> models;
  for (const StreamInfo& stream : streams) {
    s = StreamModelOptions(file, stream, models);
    if (!s.Ok()) {
      Fail(failure, FileNotRead);
      return false;
    }
    if (!models.empty()) break;
  }
  PrintBlockListing(r, streams, size, models.empty() ? nullptr : &models.front());
  return true;
}

}  // namespace

int ListPacked(SlashSession& r) {
  r.InputFile = OpenInput(r.InputName.c_str());
  if (r.InputFile == nullptr) Fatal(r, FileNotOpened);
  if (!ListPackedFile(r, r.Coding.Result)) Fatal(r, r.Coding.Result);
  return 0;
}

}  // namespace vorl
