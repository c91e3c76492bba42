// The reading side of a seekable packed file: the footers, walked from the end
// of the file, find every stream without reading its blocks; each stream's end
// record gives its index, from which every block's record is found and checked.
// Listing the blocks, and decoding one block without those before it, rest on
// this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/block_checks.h"
#include "frame/frame_status.h"
#include "frame/records.h"

namespace vorl {

// Reads `n` bytes at `offset` into `dst`; false when they cannot be read.
using ReadAtFn = bool (*)(void* ctx, uint64_t offset, void* dst, size_t n);

struct PackedFile {
  ReadAtFn ReadAt = nullptr;
  void* Context = nullptr;
  uint64_t Size = 0;
};

struct StreamInfo {
  StreamHeader Header;
  uint64_t PackedOffset = 0;    // of its header in the file
  uint64_t PackedSize = 0;      // header to footer
  uint64_t OriginalOffset = 0;  // of its first original byte in the whole output
  uint64_t OriginalLength = 0;
  std::vector<BlockInfo> Blocks;  // in order, each record checked against the index
};

// Every stream of the file, in file order. The file must be one or more
// streams from its first byte to its last. Checks each stream's footer, header and end record,
// the index against the stream's size and total length, and each block's
// record against its index entry; copy lists and payloads are left to
// ReadBlockBody.
FrameStatus ListStreams(const PackedFile& f, std::vector<StreamInfo>& streams);

// Reads block `b` of a stream whose header is `h`: its copy list and payload
// into `body`, checked as a sequential reader checks them (packed checksum,
// copies, payload header, and for version 1 the order limit); its parsed
// copies into `copies`.
FrameStatus ReadBlockBody(const PackedFile& f, const StreamHeader& h, const OrderLimit& limit, const BlockInfo& b,
                          std::vector<uint8_t>& body, std::vector<CopyEntry>& copies);

// The block of `s` that holds the original byte at `offsetInStream`, or
// s.Blocks.size() when the stream is shorter: where a copy's source lies.
size_t FindBlock(const StreamInfo& s, uint64_t offsetInStream);

}  // namespace vorl
