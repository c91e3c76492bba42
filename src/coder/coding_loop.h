// The per-position loop of a run, the same in both directions: the raw first
// byte, then for each later position the sparse and suffix-tree updates with
// the byte just coded, and the coding of the next byte.
#pragma once
#include <cstdint>

#include "coder/model.h"
#include "coder/symbol_coding.h"

constexpr uint32_t ProgressInterval = 11957;

struct ProgressReporter {
  void (*Report)(void* context) = nullptr;  // called every ProgressInterval positions, if set
  void* Context = nullptr;
};

// Codes the whole DataBuffer. Ends the run when the memory already in use at
// the start reaches the limit. Returns false when decoding stopped at the
// first read past the end of the packed file; the positions decoded before it
// are in the buffer and the output file, BytesDone of them.
bool CodeFile(Model& m, ByteCoder& bc, const ProgressReporter& progress);
