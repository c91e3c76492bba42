// One session of the "/" command line, from its arguments to its exit: the
// settings, the console, the files and the coding run they feed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/slash/slash_settings.h"
#include "run/coding_run.h"

namespace vorl {

constexpr size_t StreamBufferSize = 1 << 16;

struct SlashSession {
  SlashSettings Settings;
  CodingRun Coding;
  FILE* Console = stdout;      // where every text of the session goes
  FILE* InputFile = nullptr;   // decoding: the packed file
  FILE* OutputFile = nullptr;  // the packed file, or the restored file
  std::string InputName, OutputName;
  uint32_t StartTick = 0, EndTick = 0;
  uint64_t InputSize = 0;            // the block format's progress line: the input's size, when it has one
  uint64_t PackedSize = UINT64_MAX;  // decoding: the packed file's size, when it is known
  uint8_t InputBuffer[StreamBufferSize];
  uint8_t OutputBuffer[StreamBufferSize];
};

}  // namespace vorl
