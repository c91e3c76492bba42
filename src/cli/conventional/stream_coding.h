// The coding of open files in either format, for the conventional command
// line: nothing is printed and nothing ends the process; a failure comes back
// with the message the system gives it. The bytes are those of the "/"
// interface for the same settings.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "blocks/block_options.h"
#include "common/status.h"
#include "frame/block_checks.h"

namespace vorl {

// Called now and then while a file is coded, with the original bytes done.
struct CodingProgress {
  bool (*Report)(void* context, uint64_t originalDone) = nullptr;  // false stops the run
  void* Context = nullptr;
};

struct CodedSizes {
  uint64_t Original = 0;  // restored bytes, also those outside a range
  uint64_t Packed = 0;
  uint64_t Blocks = 0;  // of the block format, decoded
  // A range restored: blocks decoded only for the copies of others, and
  // whether the decoding began at the start of the file.
  uint64_t SourceBlocks = 0;
  bool FromStart = false;
};

// A stretch of the restored bytes: Length bytes from Offset, or all from
// Offset on when ToEnd.
struct ByteRange {
  uint64_t Offset = 0;
  uint64_t Length = 0;
  bool ToEnd = true;
};

// What compression writes: one stream with the model of Blocks.Model, or the
// block format with all of Blocks. The model settings must be normalised.
struct WriteSettings {
  bool SingleStream = false;
  BlockOptions Blocks;
};

// Packs the rest of `in` into `out`, which is flushed but stays open. When
// writing `out` fails, *writeError receives the system's reason (errno).
bool EncodeFile(const WriteSettings& w, FILE* in, FILE* out, const CodingProgress& progress, CodedSizes& sizes,
                Failure& failure, int* writeError);

// What decompression of the block format may take.
struct ReadSettings {
  uint32_t Threads = 1;
  uint64_t Budget = 0;
  OrderLimit Limit;
};

// Restores the packed file `in`, of either format, into `out`, or only checks
// it when `out` is null. With `readBack` (`out` open for reading as well as
// writing), copies read their earlier bytes back from `out` rather than from
// a window kept in memory. *writeError as for EncodeFile.
bool DecodeFile(const ReadSettings& r, FILE* in, FILE* out, bool readBack, const CodingProgress& progress,
                CodedSizes& sizes, Failure& failure, int* writeError);

// The same, writing only the bytes of `range` into `out` (no read-back), and
// stopping once they are written. A range that reaches past the end of what
// the file restores is refused once the decoding has come to that end.
bool DecodeFileRange(const ReadSettings& r, FILE* in, FILE* out, const ByteRange& range, const CodingProgress& progress,
                     CodedSizes& sizes, Failure& failure, int* writeError);

// The range lies within `original` restored bytes.
bool WithinLength(const ByteRange& range, uint64_t original);

// The refusal of a range past the end of `original` restored bytes, as a
// reason of a "vorl: NAME: reason" line.
std::string RangePastEnd(const ByteRange& range, uint64_t original);

}  // namespace vorl
