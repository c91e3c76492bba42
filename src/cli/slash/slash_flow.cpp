#include "cli/slash/slash_flow.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "blocks/block_options.h"
#include "cli/files.h"
#include "cli/output_guard.h"
#include "cli/slash/block_flow.h"
#include "cli/slash/command_line.h"
#include "cli/slash/echo.h"
#include "cli/slash/fatal.h"
#include "cli/slash/reports.h"
#include "cli/slash/slash_session.h"
#include "frame/records.h"
#include "platform/tick.h"

namespace vorl {

namespace {

constexpr const char* Title = "Vorl v0.5819 file compressor (2005)";

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "\n%s\n\n"
               "Encoding: vorl [options] infile [outfile]\n\n"
               " /o#  - sets max order to # (0..%d)\n"
               " /do# - sets max deterministic order to # (0..%d)\n"
               "        (used with path compression only)\n"
               " /so# - sets max order for fixed distance contexts to # (2..%d)\n"
               "        /so0 turns them off (default)\n"
               " /m#  - sets memory limit to # Mb (%d..2047)\n"
               " /npc - no path compression\n"
               " /ts  - terse statistics (parameters, memory, time, output size)\n\n"
               "Decoding: vorl /decode packedfile [originalfile]\n",
               Title, MaxOrderBound, MaxOrderBound, MAX_sMaxOrder1, MinMemLimitMb);
}

// Sends every later text of the session to standard error, buffered as standard
// output would have been: by line on a terminal, in large blocks otherwise.
// Called before anything has been written to standard error.
void ConsoleToStandardError(SlashSession& r) {
  // Unbuffered, a dump of the final structures would cost a system call per
  // printed field; std::exit flushes the buffer on every way out of the session.
  setvbuf(stderr, nullptr, isatty(fileno(stderr)) ? _IOLBF : _IOFBF, 1 << 16);
  r.Console = stderr;
}

void PrintCutMark(void* session) { std::fputs("*", static_cast<SlashSession*>(session)->Console); }

// The session's reports while it codes: the "*" of each cut path, the progress
// line unless terse; the clock starts.
ProgressReporter Reporter(SlashSession& r) {
  r.Coding.TheModel.Tree.PathCut = PrintCutMark;
  r.Coding.TheModel.Tree.PathCutContext = &r;
  r.StartTick = TickMilliseconds();
  return r.Settings.TerseStatistics ? ProgressReporter{} : ProgressReporter{PrintProgress, &r};
}

int Encode(SlashSession& r) {
  SlashSettings& s = r.Settings;
  Echo echo{r.Console, !s.TerseStatistics};
  bool raised = false;
  const bool blocks = s.BlockSizeKiB != 0;
  if (blocks && !s.MemLimitGiven) s.MemLimitMb = DefaultBlockMemLimitMb(SlashBlockSize(s));
  SettingsCheck check = NormaliseForEncoding(s, &raised);
  if (check == SettingsCheck::OrderOutOfBounds) Fatal(r, StatusSettingError, SettingsMessage(check));
  echo("MaxOrder1=%u. ", s.MaxOrder1);
  if (!s.NoPathCompression) {
    if (raised)
      echo("MaxOrder2=%u (MaxOrder2>=MaxOrder1). ", s.MaxOrder2);
    else
      echo("MaxOrder2=%u. ", s.MaxOrder2);
    echo("Path compression. ");
  } else {
    echo("No path compression. ");
  }
  if (check == SettingsCheck::SparseTooHigh) Fatal(r, StatusSettingError, SettingsMessage(check));
  if (s.sMaxOrder1 == 0)
    echo("No fixedly distant contexts. ");
  else
    echo("Fixedly distant contexts MaxOrder=%u. ", s.sMaxOrder1);
  if (check == SettingsCheck::MemoryTooSmall) Fatal(r, StatusSettingError, SettingsMessage(check));
  echo("MemLimit=%uMb. ", s.MemLimitMb);
  if (s.PrintFinalSuffixTree) echo("PrintFinalSuffixTree=ON. ");
  if (blocks) return EncodeBlockFormat(r, echo);
  echo("Encoding %s into %s:\n\n", r.InputName.c_str(), r.OutputName.c_str());

  CodingRun& c = r.Coding;
  if (!StartEncoding(c, s)) Fatal(r, r.Coding.Result);
  int permissions = NoPermissions;
  switch (ReadInputFile(r.InputName.c_str(), c, r.InputBuffer, sizeof r.InputBuffer, &permissions)) {
    case InputRead::Read:
      break;
    case InputRead::NotOpened:
      Fatal(r, InputNotOpened);
    case InputRead::TooLarge:
      Fatal(r, StatusFileError, TooLargeMessage);
    case InputRead::Failed:
      Fatal(r, r.Coding.Result);
  }
  if (IsSameFile(r.InputName.c_str(), r.OutputName.c_str())) Fatal(r, OutputIsInput);
  r.OutputFile = CreateOutput(r.OutputName.c_str(), permissions);
  if (r.OutputFile == nullptr) Fatal(r, OutputNotCreated);
  GuardOutput(r.OutputName.c_str());
  ByteSink packed;
  FileSink(packed, r.OutputFile, r.OutputBuffer, sizeof r.OutputBuffer);
  if (!EncodeInto(c, packed, Reporter(r))) Fatal(r, r.Coding.Result);
  PrintEncodeStats(r);
  return 0;
}

int Decode(SlashSession& r) {
  SlashSettings& s = r.Settings;
  Echo echo{r.Console, !s.TerseStatistics};
  CodingRun& c = r.Coding;
  r.InputFile = OpenInput(r.InputName.c_str());
  if (r.InputFile == nullptr) Fatal(r, FileNotOpened);
  r.PackedSize = MeasuredLength(r.InputFile);
  ByteSource packed;
  FileSource(packed, r.InputFile, r.InputBuffer, sizeof r.InputBuffer);
  // The whole magic tells the block format; anything else is a single stream.
  uint8_t magic[sizeof StreamMagic];
  size_t got = GetBytes(packed, magic, sizeof magic);
  if (BeginsWithStreamMagic(magic, got)) return DecodeBlockFormat(r, echo, magic, got, packed);
  ContainerHeader h;
  if (!ReadHeader(magic, got, packed, &h, c.Result)) Fatal(r, r.Coding.Result);
  static_cast<ModelSettings&>(s) = SettingsOf(h);
  echo("MaxOrder1=%u. MaxOrder2=%u. Fixedly distant contexts MaxOrder=%u. ", s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1);
  HeaderCheck check = CheckHeader(h);
  if (check == HeaderCheck::OrderOutOfBounds || check == HeaderCheck::Order2BelowOrder1 ||
      check == HeaderCheck::SparseTooHigh)
    Fatal(r, HeaderStatus(check), HeaderMessage(check));
  echo(s.NoPathCompression ? "No path compression. " : "Path compression. ");
  echo("MemLimit=%uMb. ", s.MemLimitMb);
  if (s.PrintFinalSuffixTree) echo("PrintFinalSuffixTree=ON. ");
  echo("Decoding %s into %s:\n\n", r.InputName.c_str(), r.OutputName.c_str());
  if (check != HeaderCheck::Accepted) Fatal(r, HeaderStatus(check), HeaderMessage(check));

  if (IsSameFile(r.InputName.c_str(), r.OutputName.c_str())) Fatal(r, OutputIsInput);
  r.OutputFile = CreateOutput(r.OutputName.c_str(), PermissionsOf(r.InputFile));
  if (r.OutputFile == nullptr) Fatal(r, OriginalNotCreated);
  GuardOutput(r.OutputName.c_str());
  if (!StartDecoding(c, h, nullptr)) Fatal(r, r.Coding.Result);
  ByteSink restored;
  FileSink(restored, r.OutputFile, r.OutputBuffer, sizeof r.OutputBuffer);
  if (!DecodeFrom(c, packed, restored, Reporter(r))) Fatal(r, r.Coding.Result);
  PrintDecodeStats(r);
  std::fclose(r.InputFile);
  return 0;
}

}  // namespace

int RunSlash(int argc, char** argv) {
  if (argc <= 1) {
    PrintUsage(stdout);
    return -1;
  }
  InstallOutputGuard();
  auto r = std::make_unique<SlashSession>();
  SlashSettings& s = r->Settings;
  s.DecodeMode = IsDecodeSwitch(argv[1]);
  const char* bad = nullptr;
  int next = ParseOptions(argc, argv, s.DecodeMode ? 2 : 1, s, &bad);
  if (next < 0) {
    std::fprintf(r->Console, "Unrecognized option %s\n", bad);
    return -1;
  }
  // The output name is formed here, before anything is printed, because
  // standard output carrying the data moves every text of the session, the banner
  // included, to standard error.
  if (next < argc) {
    r->InputName = argv[next];
    if (next + 1 < argc)
      r->OutputName = argv[next + 1];
    else
      r->OutputName = s.DecodeMode ? OriginalNameFor(r->InputName) : PackedNameFor(r->InputName);
    if (NamesStandardStream(r->OutputName.c_str())) ConsoleToStandardError(*r);
  }
  if (!s.TerseStatistics) std::fprintf(r->Console, "\n%s\n\n", Title);
  if (next >= argc) Fatal(*r, StatusSettingError, "(NO FILENAME).");
  if (!s.TerseStatistics && s.ExtraArgsGiven)
    std::fprintf(r->Console, "*** Using additional arguments: aa=%g, ab=%g, ac=%g\n\n", s.aa, s.ab, s.ac);
  if (s.List) return ListPacked(*r);
  if (s.Test) return TestPacked(*r);
  return s.DecodeMode ? Decode(*r) : Encode(*r);
}

}  // namespace vorl
