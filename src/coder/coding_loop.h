// The per-position loop of a run, the same in both directions: the raw first
// byte, then for each later position the sparse and suffix-tree updates with
// the byte just coded, and the coding of the next byte.
#pragma once
#include <cstdint>

#include "coder/model.h"
#include "coder/symbol_coding.h"

namespace vorl {

constexpr uint32_t ProgressInterval = 11957;

// Called every ProgressInterval positions, if set; returning false stops the run.
struct ProgressReporter {
  bool (*Report)(void* context) = nullptr;
  void* Context = nullptr;
};

// How the loop ended. Anything but Completed leaves the positions before the
// one it stopped at coded (BytesDone of them); when decoding, their bytes are
// in the data buffer and written to the restored bytes.
enum class CodingEnd {
  Completed,
  MemoryTooSmall,  // the memory in use at the start reached the limit; nothing was coded
  Refused,         // the system refused memory (the allocator's Refusal says how)
  PastEnd,         // decoding read past the end of the packed data
  WrongData,       // decoding met a code no encoder writes (ByteCoder::Fault)
  SinkFailed,      // the packed or restored bytes could not be written
  Cancelled,       // the progress report asked the run to stop
};

// Codes the whole DataBuffer.
CodingEnd CodeFile(Model& m, ByteCoder& bc, const ProgressReporter& progress);

}  // namespace vorl
