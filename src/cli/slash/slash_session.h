// The state of one run of the command line: settings, console, files and the
// coding run they feed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/slash/slash_settings.h"
#include "run/coding_run.h"

constexpr size_t StreamBufferSize = 1 << 16;

struct Run {
  RunSettings Settings;
  CodingRun Coding;
  FILE* Console = stdout;      // where every text of the run goes
  FILE* InputFile = nullptr;   // decoding: the packed file
  FILE* OutputFile = nullptr;  // the packed file, or the restored file
  std::string InputName, OutputName;
  uint32_t StartTick = 0, EndTick = 0;
  uint64_t InputSize = 0;            // the block format's progress line: the input's size, when it has one
  uint64_t PackedSize = UINT64_MAX;  // decoding: the packed file's size, when it is known
  uint8_t InputBuffer[StreamBufferSize];
  uint8_t OutputBuffer[StreamBufferSize];
};

// Prints `message` and a newline on the run's console and ends the process
// with `status`. Every fatal condition of the tool goes through here.
[[noreturn]] void Fatal(const Run& r, int status, const char* message);

// Ends the process with the failure the coding run recorded.
[[noreturn]] void FatalResult(const Run& r);

// Runs the tool on its "/" command line (the conventional one is
// conventional_flow.h's); returns the exit status of a completed run.
int RunVorl(int argc, char** argv);
