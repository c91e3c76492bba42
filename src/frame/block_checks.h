// What a block must satisfy in its stream beyond its record's own integrity:
// its place, its lengths against the stream's block size, its packed bytes
// against their checksum, its copies against its lengths and the window, its
// payload's header, and finally its original bytes against their checksum.
// A reader calls them in that order, so that a damaged block is refused before
// its payload is decoded.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/frame_status.h"
#include "frame/option_set_checks.h"
#include "frame/records.h"

namespace vorl {

// A block as a reader finds it.
struct BlockInfo {
  BlockRecord Record;
  BlockPlace Place;             // its stream, its index there, its offset in the whole output
  uint64_t OffsetInStream = 0;  // its original offset from its stream's start: where copy sources count from
  uint64_t PackedOffset = 0;    // of its record
};

uint64_t PackedSize(const BlockRecord& r);   // record, copy list and payload
uint64_t CopiedBytes(const BlockRecord& r);  // original bytes its copies restore; the others are modelled

// The record stands at its place (its index is its position: a block lost,
// repeated or moved shows here), within the block size, with a payload length
// that fits its literal length, with copies only where a window allows them,
// and, in version 2, with an option set of its stream whose model holds its
// literal bytes within the stream's memory limit.
FrameStatus CheckBlockRecord(const BlockRecord& r, const StreamHeader& h, const BlockPlace& place);

// Given the block's packed bytes (BodySize of its record): their checksum,
// then the copy list (parsed into `copies`) and the payload's header, against
// the stream's options and, in version 1, the order limit and the memory.
FrameStatus CheckBlockBody(const uint8_t* body, const BlockInfo& b, const StreamHeader& h, const OrderLimit& limit,
                           std::vector<CopyEntry>& copies);

// The copies, in order, stand among the block's literal bytes, add up to its
// original length, and each repeats bytes wholly before its destination (or,
// in a compact list, a run: the d - s bytes before it), at most `window`
// behind it and, where they lie in the block itself, none of them restored by
// another of its copies.
FrameStatus CheckCopyList(const std::vector<CopyEntry>& copies, const BlockInfo& b, uint64_t window);

// Copy `copy` of the block at `place` has its source in bytes that block
// `block` of the stream copies, the first of them at stream offset `offset`.
FrameStatus ChainedSource(const BlockPlace& place, size_t copy, uint64_t offset, uint64_t block);

// A copy's destination: its offset from the start of the stream.
uint64_t CopyDestination(const BlockInfo& b, const CopyEntry& c, uint64_t copiedBefore);

// `checksum` is Checksum64 of the block's decoded original bytes.
FrameStatus CheckOriginal(const BlockInfo& b, uint64_t checksum);

}  // namespace vorl
