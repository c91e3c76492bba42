// The restoring of a range of a packed file's original bytes (--range). A
// seekable block-format file gives it by decoding only the blocks that hold
// it, each with the blocks that its copies take their sources from; any other
// input (a pipe, a single stream) is decoded from its start, and only the
// range is written.
#pragma once
#include <cstdio>

#include "cli/conventional/input.h"
#include "cli/conventional/stream_coding.h"

namespace vorl {

// Writes the bytes of `range` restored from `in` into `out`. sizes.Blocks
// counts every block decoded, sizes.SourceBlocks those decoded only for the
// copies of others, sizes.FromStart tells a decoding from the start. A range
// that reaches past the end is refused, and nothing of it is written when the
// index tells so.
bool RestoreRange(const ReadSettings& r, const Input& in, FILE* out, const ByteRange& range,
                  const CodingProgress& progress, CodedSizes& sizes, Failure& failure, int* writeError);

}  // namespace vorl
