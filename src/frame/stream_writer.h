// The writing side of a stream: its header, each block's record as the blocks
// are emitted in order, and at the end the end record with the index gathered
// on the way, and the footer. The writer sees records only; the caller writes
// each block's copy list and payload right after its record.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/copy_list.h"
#include "frame/records.h"

namespace vorl {

struct FrameWriter {
  StreamHeader Header;
  EndRecord End;            // the index and total length of the blocks emitted so far
  uint64_t PackedSize = 0;  // bytes of the stream so far
};

// Begins a stream; returns its header's bytes.
std::vector<uint8_t> StartStream(FrameWriter& w, const StreamHeader& h);

// The record of a block whose copies (ascending by position, as CheckCopyList
// wants them), their coded list and payload are given, with the checksum of
// its original bytes (`stored`: the payload is the literal bytes themselves;
// `verbatim`: it holds stretches of them beside its single stream);
// its index is set when it is appended. Independent of any writer, so that the
// threads coding blocks can make their records themselves.
BlockRecord DescribeBlock(uint32_t literalLength, const CopyEntry* copies, size_t copyCount, const CopyList& list,
                          const uint8_t* payload, uint64_t payloadLength, uint64_t originalChecksum,
                          bool stored = false, uint8_t filter = 0, bool verbatim = false);

// Appends the next block: gives `r` its index and the stream's version, adds
// it to the index and puts its serialised record into `out`, which takes
// BlockRecordSize(FormatVersion) bytes.
void AppendBlock(FrameWriter& w, BlockRecord& r, uint8_t* out);

// The end record and the footer, which end the stream.
std::vector<uint8_t> FinishStream(FrameWriter& w);

}  // namespace vorl
