// Coding one byte as a sequence of binary decisions with exclusion: the byte
// predicted by the deterministic run, then the candidates (deepest context
// first, most recent first within a context, each byte once), then a uniform
// code over the bytes not yet ruled out.
#pragma once
#include <cstdio>

#include "coder/model.h"
#include "coder/range_coder.h"

// One side of the coder: encoding the data, or decoding it into the data
// buffer and the output file.
struct ByteCoder {
  bool Decoding = false;
  RangeEncoder Encoder;
  RangeDecoder Decoder;
  FILE* OutputFile = nullptr;  // decoding: the restored file
};

// Codes the byte at Cur (when decoding, finds it, stores it there and writes it).
void CodeNextByte(Model& m, ByteCoder& bc);
