// The reading side of a packed file taken in order, from a pipe as well as from
// a file: one or more streams, each checked part by part as it arrives. The
// validator says which part comes next and how many bytes it takes; the caller
// reads exactly that many and hands them over, and may decode a block as soon
// as its body has been taken without a fault. It checks every record, the
// block order and count, the lengths (against the stream's stated length as
// well), the packed checksums, the copies (none of which may take its source
// from bytes another copy restores), the payloads' headers and the order
// limit; the original checksums need the decoded bytes, which the caller
// checks with CheckOriginal.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/block_checks.h"
#include "frame/copied_spans.h"
#include "frame/frame_status.h"
#include "frame/records.h"

namespace vorl {

enum class FrameStep {
  StreamHeader,      // its first StreamHeadSize bytes
  StreamHeaderRest,  // the rest of a version 2 header
  RecordHead,        // the first RecordHeadSize bytes of a block's record or of the end record
  BlockRecord,       // the rest of a block's record
  BlockBody,         // a block's copy list and payload
  EndRecord,         // the rest of the end record
  Footer,
  Done,  // after a fault, or after FinishInput
};

struct FrameNeed {
  FrameStep Step = FrameStep::Done;
  uint64_t Size = 0;        // bytes the next TakePart takes; 0 only when Done
  bool EndAllowed = false;  // the input may end here: a stream's footer was the last part
};

struct FrameValidator {
  OrderLimit Limit;              // set by the caller before the first part
  bool StopAfterStream = false;  // Done after the first stream's footer: a stream at a time

  // What the caller reads as the parts arrive.
  StreamHeader Header;            // of the current stream, once its header is taken
  BlockInfo Block;                // the latest block, once its record is taken
  std::vector<CopyEntry> Copies;  // its copies, once its body is taken
  uint32_t Stream = 0;            // of the current stream, from 0
  uint64_t PackedOffset = 0;      // bytes taken
  uint64_t OriginalOffset = 0;    // original bytes of the blocks taken, over all streams

  // Where the validator stands; what it keeps of the current stream.
  FrameStep Step = FrameStep::StreamHeader;
  bool AfterFooter = false;
  uint64_t StreamStart = 0;     // packed offset of its header
  uint64_t StreamOriginal = 0;  // original bytes of its blocks taken
  uint64_t RecordOffset = 0;    // packed offset of the record being taken
  std::vector<uint8_t> HeaderBytes;
  uint8_t Record[MaxBlockRecordSize] = {};
  CopiedSpans Copied;  // within the window behind the blocks taken
  std::vector<uint8_t> EndBytes;
  std::vector<IndexEntry> Seen;  // the blocks taken, as the index must list them
  FrameStatus Fault;
};

FrameNeed NextNeed(const FrameValidator& v);

// Takes the next part: NextNeed(v).Size bytes. After a fault every call
// returns it again.
FrameStatus TakePart(FrameValidator& v, const uint8_t* bytes, uint64_t size);

// The input has ended, `size` bytes short of NextNeed's (a short last read,
// which `rest` holds). Clean only after a footer with nothing more.
FrameStatus FinishInput(FrameValidator& v, const uint8_t* rest, size_t size);

}  // namespace vorl
