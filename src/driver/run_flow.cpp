// The run of the tool: command line, checks and settings echo, set-up,
// coding and the final report, in one direction or the other.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "coder/coding_loop.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/container.h"
#include "driver/output_guard.h"
#include "driver/reports.h"
#include "driver/run.h"
#include "platform/tick.h"

namespace {

constexpr const char* Title = "Vorl v0.5819 file compressor (2005)";

// Most bounds are filled in from the constants and follow a change of them; the 2047 of /m is
// plain text and has to be edited by hand.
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

// The settings echo: printed piece by piece, and only without /ts.
struct Echo {
  bool On;
  __attribute__((format(printf, 2, 3))) void operator()(const char* format, ...) const {
    if (!On) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(Console(), format, args);
    va_end(args);
  }
};

bool StartCoding(Run& r) {
  r.StartTick = TickMilliseconds();
  ProgressReporter progress;
  if (!r.Settings.TerseStatistics) progress = ProgressReporter{PrintProgress, &r};
  return CodeFile(r.TheModel, r.Coder, progress);
}

int Encode(Run& r) {
  RunSettings& s = r.Settings;
  Echo echo{!s.TerseStatistics};
  if (s.MaxOrder1 > MaxOrderBound || s.MaxOrder2 > MaxOrderBound) Fatal(-1, "Given max order is out of bounds.");
  echo("MaxOrder1=%u. ", s.MaxOrder1);
  if (s.MaxOrder1 == 0) s.MaxOrder2 = 0;
  if (!s.NoPathCompression) {
    if (s.MaxOrder2 < s.MaxOrder1) {
      s.MaxOrder2 = s.MaxOrder1;
      echo("MaxOrder2=%u (MaxOrder2>=MaxOrder1). ", s.MaxOrder2);
    } else {
      echo("MaxOrder2=%u. ", s.MaxOrder2);
    }
    echo("Path compression. ");
  } else {
    echo("No path compression. ");
    s.MaxOrder2 = s.MaxOrder1;
  }
  if (s.sMaxOrder1 < 2) {
    s.sMaxOrder1 = 0;
    echo("No fixedly distant contexts. ");
  } else if (s.sMaxOrder1 > MAX_sMaxOrder1) {
    Fatal(-1, "\nGiven max order for fixedly distant contexts is too high.");
  } else {
    echo("Fixedly distant contexts MaxOrder=%u. ", s.sMaxOrder1);
  }
  if (s.MemLimitMb < MinMemLimitMb) Fatal(-1, "\nMemory limit is too small.");
  if (s.MemLimitMb > MaxMemLimitMb) s.MemLimitMb = MaxMemLimitMb;
  echo("MemLimit=%uMb. ", s.MemLimitMb);
  if (s.PrintFinalSuffixTree) echo("PrintFinalSuffixTree=ON. ");
  echo("Encoding %s into %s:\n\n", r.InputName.c_str(), r.OutputName.c_str());

  StartAllocator(r.Alloc, s.MemLimitMb << 20);
  StartModel(r.TheModel, s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1, !s.NoPathCompression);
  int permissions = NoPermissions;
  if (ReadInputFile(r.InputName.c_str(), r.Alloc, r.Data, &permissions) < 0)
    Fatal(-2, "\nSpecified input file cound not be opened.");
  if (IsSameFile(r.InputName.c_str(), r.OutputName.c_str())) Fatal(-2, "\nOutput file is the same as the input file.");
  ContainerHeader h;
  h.OriginalLength = r.Data.Length;
  h.NoPathCompression = s.NoPathCompression ? 1 : 0;
  h.MemLimitMb = static_cast<uint16_t>(s.MemLimitMb);
  h.MaxOrder1 = s.MaxOrder1;
  h.MaxOrder2 = s.MaxOrder2;
  h.sMaxOrder1 = static_cast<uint16_t>(s.sMaxOrder1);
  if (NewPackedFile(r.OutputName.c_str(), &r.OutputFile, h, permissions))
    Fatal(-2, "\nSpecified output file cound not be created.");
  GuardOutput(r.OutputName.c_str());
  r.Coder.Decoding = false;
  r.Coder.Encoder.Sink = r.OutputFile;
  r.Coder.Encoder.OutputByteCount = ContainerHeaderSize;
  StartCoding(r);
  PrintEncodeStats(r);
  return 0;
}

int Decode(Run& r) {
  RunSettings& s = r.Settings;
  Echo echo{!s.TerseStatistics};
  r.InputFile = OpenInput(r.InputName.c_str());
  if (r.InputFile == nullptr) Fatal(-2, "\nSpecified file cound not be opened.");
  uint8_t bytes[ContainerHeaderSize];
  if (std::fread(bytes, 1, ContainerHeaderSize, r.InputFile) != ContainerHeaderSize)
    Fatal(-3, "\nBad archive header: file is too short.");
  ContainerHeader h = ParseHeader(bytes);
  s.MaxOrder1 = h.MaxOrder1;
  s.MaxOrder2 = h.MaxOrder2;
  s.sMaxOrder1 = h.sMaxOrder1;
  s.MemLimitMb = h.MemLimitMb;
  s.NoPathCompression = h.NoPathCompression != 0;
  echo("MaxOrder1=%u. MaxOrder2=%u. Fixedly distant contexts MaxOrder=%u. ", s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1);
  if (s.MaxOrder1 > MaxOrderBound || s.MaxOrder2 > MaxOrderBound)
    Fatal(-1, "\nBad archive header: MaxOrder is out of bounds.");
  if (s.MaxOrder2 < s.MaxOrder1) Fatal(-3, "\nBad archive header: MaxOrder2<MaxOrder1 (which is incorrect).");
  if (s.sMaxOrder1 > MAX_sMaxOrder1) Fatal(-3, "\nBad archive header: sMaxOrder1>MAX_sMaxOrder1.");
  echo(s.NoPathCompression ? "No path compression. " : "Path compression. ");
  echo("MemLimit=%uMb. ", s.MemLimitMb);
  if (s.PrintFinalSuffixTree) echo("PrintFinalSuffixTree=ON. ");
  echo("Decoding %s into %s:\n\n", r.InputName.c_str(), r.OutputName.c_str());
  if (s.MemLimitMb < MinMemLimitMb || s.MemLimitMb > MaxMemLimitMb)
    Fatal(-3, "\nBad archive header: MemLimitMb is incorrect.");
  // Sparse contexts need every active context to be an ordinary node.
  if (s.sMaxOrder1 >= 2 && !s.NoPathCompression)
    Fatal(-3, "\nBad archive header: fixedly distant contexts need no path compression.");

  StartAllocator(r.Alloc, s.MemLimitMb << 20);
  if (IsSameFile(r.InputName.c_str(), r.OutputName.c_str())) Fatal(-2, "\nOutput file is the same as the input file.");
  if (NewOriginalFile(r.OutputName.c_str(), &r.OutputFile, h.OriginalLength, r.Alloc, r.Data,
                      PermissionsOf(r.InputFile)))
    Fatal(-2, "\nSpecified original file cound not be created.");
  GuardOutput(r.OutputName.c_str());
  StartModel(r.TheModel, s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1, !s.NoPathCompression);
  r.Coder.Decoding = true;
  r.Coder.Decoder.Source = r.InputFile;
  r.Coder.OutputFile = r.OutputFile;
  // The decoder reads exactly the bytes the encoder wrote: it stops at the
  // first read past the end, and a byte left over after the last position
  // means the file is not what an encoder wrote. What was decoded stays.
  if (!StartCoding(r)) Fatal(-10, TruncatedMessage);
  if (getc_unlocked(r.InputFile) != EOF) Fatal(-10, "\nWrong data: packed file goes on after its coded stream.");
  PrintDecodeStats(r);
  std::fclose(r.InputFile);
  return 0;
}

}  // namespace

int RunVorl(int argc, char** argv) {
  if (argc <= 1) {
    PrintUsage(Console());
    return -1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(Console());
    return 0;
  }
  InstallOutputGuard();
  auto r = std::make_unique<Run>(ProcessTables());
  RunSettings& s = r->Settings;
  s.DecodeMode = IsDecodeSwitch(argv[1]);
  const char* bad = nullptr;
  int next = ParseOptions(argc, argv, s.DecodeMode ? 2 : 1, s, &bad);
  if (next < 0) {
    std::fprintf(Console(), "Unrecognized option %s\n", bad);
    return -1;
  }
  if (s.sMaxOrder1 != 0) s.NoPathCompression = true;
  // The output name is formed here, before anything is printed, because
  // standard output carrying the data moves every text of the run, the banner
  // included, to standard error.
  if (next < argc) {
    r->InputName = argv[next];
    if (next + 1 < argc)
      r->OutputName = argv[next + 1];
    else
      r->OutputName = s.DecodeMode ? OriginalNameFor(r->InputName) : PackedNameFor(r->InputName);
    if (NamesStandardStream(r->OutputName.c_str())) ConsoleToStandardError();
  }
  if (!s.TerseStatistics) std::fprintf(Console(), "\n%s\n\n", Title);
  if (next >= argc) Fatal(-1, "(NO FILENAME).");
  if (!s.TerseStatistics && s.ExtraArgsGiven)
    std::fprintf(Console(), "*** Using additional arguments: aa=%g, ab=%g, ac=%g\n\n", s.aa, s.ab, s.ac);
  return s.DecodeMode ? Decode(*r) : Encode(*r);
}
