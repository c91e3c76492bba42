// Coding one byte as a sequence of binary decisions with exclusion: the byte
// predicted by the deterministic run, then the candidates (deepest context
// first, most recent first within a context, each byte once), then a uniform
// code over the bytes not yet ruled out.
#pragma once
#include "coder/model.h"
#include "coder/range_coder.h"

namespace vorl {

// One side of the coder: encoding the data into the packed stream, or
// decoding it into the data buffer and the restored bytes.
struct ByteCoder {
  bool Decoding = false;
  RangeEncoder Encoder;
  RangeDecoder Decoder;
  ByteSink Restored;            // decoding: where the coding loop writes each position's byte
  const char* Fault = nullptr;  // decoding: the coded data cannot be right; the run stops
};

// Codes the byte at Cur (when decoding, finds it and stores it there).
void CodeNextByte(Model& m, ByteCoder& bc);

}  // namespace vorl
