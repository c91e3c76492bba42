// The state of one run of the tool: settings, files, memory, model and coder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "alloc/block_allocator.h"
#include "coder/model.h"
#include "coder/symbol_coding.h"
#include "driver/data_buffer.h"
#include "driver/run_settings.h"

struct Run {
  RunSettings Settings;
  BlockAllocator Alloc;
  DataBuffer Data;
  Model TheModel;
  ByteCoder Coder;
  FILE* InputFile = nullptr;   // decoding: the packed file
  FILE* OutputFile = nullptr;  // the packed file, or the restored file
  std::string InputName, OutputName;
  uint32_t StartTick = 0, EndTick = 0;

  explicit Run(TableFamilies& tables) : TheModel(Alloc, Data, tables) {}
};

// Runs the tool on its command line; returns the exit status of a completed run.
int RunVorl(int argc, char** argv);
