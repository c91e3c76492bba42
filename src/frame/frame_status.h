// The result of every check of the block format: a status, the message the
// console prints for it, and where in the packed file the fault lies, so that
// a caller can write the blocks before a damaged one and stop there.
#pragma once
#include <cstdint>
#include <string>

#include "common/status.h"

namespace vorl {

// Damaged data, as the single-stream decoder reports it.
constexpr int WrongDataStatus = -10;
// The packed file could not be read where its own records say it holds bytes.
constexpr int ReadFailedStatus = -2;
// A stream's orders are above what the decoder was allowed to take.
constexpr int OrderLimitStatus = StatusOrderLimit;

enum class FramePart {
  None,
  StreamHeader,
  Record,  // the record after a stream header or a block: a block's or the end record
  Block,   // a block's record, copy list, payload or original bytes
  EndRecord,
  Footer,
  AfterStream,  // bytes after a footer that do not begin another stream
};

struct FrameStatus {
  int Status = 0;       // 0, WrongDataStatus, ReadFailedStatus or OrderLimitStatus
  std::string Message;  // "\nWrong data: ...", as printed before the run ends
  FramePart Part = FramePart::None;
  uint32_t Stream = 0;  // 0 for the first stream of concatenated ones
  uint64_t Block = 0;   // Part Block or Record: the block's position in its stream; Part EndRecord:
                        // the block whose index entry disagrees, if one does

  bool Ok() const { return Status == 0; }
};

// Where a block lies: its stream, its position there (which its record must
// repeat as its index) and the offset of its first original byte in the whole
// output, after the streams before its own.
struct BlockPlace {
  uint32_t Stream = 0;
  uint64_t Index = 0;
  uint64_t OriginalOffset = 0;
};

// "\nWrong data: block 3 at original offset 12582912: <what>." ("stream 1,
// block 3 ..." in streams after the first).
FrameStatus BlockFault(const BlockPlace& place, const std::string& what);

// "\nWrong data: <part> at packed offset 1234: <what>." for the stream header,
// the end record and the footer, which are found by their packed offset.
FrameStatus PartFault(FramePart part, uint64_t packedOffset, const std::string& what);

// The file ends where a stream's next record should begin.
FrameStatus RecordTruncated(const BlockPlace& next, uint64_t packedOffset);

FrameStatus AfterStreamFault(uint64_t packedOffset);

FrameStatus ReadFailed(uint64_t packedOffset);

// The system refused memory while a block was read or decoded.
FrameStatus MemoryRefusedFault();

}  // namespace vorl
