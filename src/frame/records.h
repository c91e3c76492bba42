// The records of the block format. A block-format file is one or more streams
// one after another; each stream is
//
//   stream header                      32 bytes
//   per block:  block record           56 bytes
//               copy list              20 bytes per copy (blocks with copies only)
//               payload                a single-stream packed file of the block's literal bytes
//   end record                         28 + 16 bytes per block: totals and the index
//   footer                             24 bytes: finds the end record and the stream's start from the end
//
// All integers are little-endian and unsigned. Every record carries the low 32
// bits of XXH3-64 of its own bytes before that field, and every reserved byte
// must be 0, so that a changed byte anywhere is seen. A block's packed
// checksum covers its copy list and payload, its original checksum its
// original bytes: the literal bytes with the copies put in place.
//
// Copies repeat earlier bytes of the same stream. A copy stands among the
// block's literal bytes at its position (the number of literal bytes before
// it); its source is an offset in the stream's original bytes, wholly before
// its destination and at most the stream's window behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/frame_status.h"

// The magic: its first four bytes, read as a single stream's 32-bit length,
// give more than 2 GiB, which no single stream can hold; the stream header's
// first 17 bytes, read as a single stream's header, give a MaxOrder1 above
// 65536 (bytes 7..10: the magic's last byte, version and checksum kind), so
// that a file whose magic is damaged is refused by the single-stream path as
// well. CR LF, ^Z and LF catch a transfer that changed line ends.
constexpr uint8_t StreamMagic[8] = {0xAB, 0x76, 0x62, 0xDF, 0x0D, 0x0A, 0x1A, 0x0A};
// The footer's magic, the stream magic's first four bytes reversed: a stream
// begins with AB 76 62 DF and ends with DF 62 76 AB.
constexpr uint8_t FooterMagic[4] = {0xDF, 0x62, 0x76, 0xAB};

constexpr size_t StreamHeaderSize = 32;
constexpr size_t BlockRecordSize = 56;
constexpr size_t CopyEntrySize = 20;
constexpr size_t EndRecordHeadSize = 24;  // before the index
constexpr size_t IndexEntrySize = 16;
constexpr size_t FooterSize = 24;
// The first bytes of every record after a stream header: enough to tell a
// block's record from the end record, and no more than the shorter of them.
constexpr size_t RecordHeadSize = 24;

constexpr uint8_t FormatVersion = 1;
constexpr uint8_t ChecksumXxh3 = 1;

// The record kinds. A block's kind says what its packed bytes hold; all kinds
// share the block record, so that the index stays readable when a later kind
// appears, but a reader refuses any kind it does not know.
constexpr uint8_t KindModelBlock = 1;            // payload only; no copies
constexpr uint8_t KindModelBlockWithCopies = 2;  // copy list, then payload
constexpr uint8_t KindEndRecord = 0xFF;          // the end record; never a block

constexpr uint32_t MinBlockMemLimitMb = 12;
constexpr uint32_t MaxBlockMemLimitMb = 2047;
// A single stream holds less than 2 GiB, so a block's literal bytes do too.
constexpr uint32_t MaxBlockSize = 0x7FFFFFFF;
// A block closes at the block size of literal bytes or at this many block
// sizes of original bytes, whichever comes first.
constexpr uint64_t MaxOriginalPerBlockSize = 8;
// Larger than any file; keeps a block's packed size from wrapping.
constexpr uint64_t MaxPayloadLength = uint64_t{1} << 62;

struct StreamHeader {
  uint8_t Version = FormatVersion;
  uint8_t ChecksumKind = ChecksumXxh3;
  uint16_t Flags = 0;       // none defined: must be 0
  uint32_t BlockSize = 0;   // most literal bytes in one block, 1..MaxBlockSize
  uint16_t MemLimitMb = 0;  // each block's model memory limit, as in its payload's header
  uint64_t Window = 0;      // farthest a copy reaches back, in bytes; 0: no copies
};

struct BlockRecord {
  uint8_t Kind = KindModelBlock;
  uint32_t LiteralLength = 0;     // bytes coded by the payload, at most the block size
  uint64_t Index = 0;             // position of the block in its stream, from 0
  uint64_t OriginalLength = 0;    // literal bytes plus copied bytes; at least 1
  uint64_t PayloadLength = 0;     // bytes of the single-stream packed file
  uint32_t CopyCount = 0;         // 0 for KindModelBlock, at least 1 with copies
  uint64_t OriginalChecksum = 0;  // XXH3-64 of the original bytes
  uint64_t PackedChecksum = 0;    // XXH3-64 of the copy list and the payload
};

struct CopyEntry {
  uint32_t Position = 0;  // literal bytes of the block before the copy
  uint64_t Length = 0;    // at least 1
  uint64_t Source = 0;    // offset of the first repeated byte from the start of the stream
};

struct IndexEntry {
  uint64_t PackedSize = 0;      // the block's record, copy list and payload
  uint64_t OriginalLength = 0;  // its original bytes, copies included
};

struct EndRecord {
  uint64_t TotalLength = 0;         // original bytes of the stream
  std::vector<IndexEntry> Entries;  // one per block, in order; an empty input has none
};

struct StreamFooter {
  uint64_t EndRecordSize = 0;  // EndRecordHeadSize + 16 per block + 4
  uint64_t PackedSize = 0;     // the whole stream, its header to this footer's end
};

// Bytes that follow a block's record: copy list and payload.
uint64_t BodySize(const BlockRecord& r);
uint64_t EndRecordSize(uint64_t blockCount);

// The whole magic is there: the bytes are of the block format.
bool BeginsWithStreamMagic(const uint8_t* bytes, size_t size);

// Serialisation writes every field, reserved bytes as 0 and the record's own
// checksum. Parsing checks what the record alone can show: magic, checksum,
// reserved bytes, known values and lengths that agree with the kind; a fault
// is reported at `packedOffset` or at `place`.
void SerializeStreamHeader(const StreamHeader& h, uint8_t out[StreamHeaderSize]);
FrameStatus ParseStreamHeader(const uint8_t in[StreamHeaderSize], uint64_t packedOffset, StreamHeader& h);

void SerializeBlockRecord(const BlockRecord& r, uint8_t out[BlockRecordSize]);
FrameStatus ParseBlockRecord(const uint8_t in[BlockRecordSize], const BlockPlace& place, BlockRecord& r);

void SerializeCopyList(const CopyEntry* copies, size_t count, uint8_t* out);  // CopyEntrySize each
void ParseCopyList(const uint8_t* in, size_t count, std::vector<CopyEntry>& copies);

std::vector<uint8_t> SerializeEndRecord(const EndRecord& e);
// The block count that a record head of the end record announces, before its
// index is read; ParseEndRecord checks it against the rest.
uint64_t AnnouncedBlockCount(const uint8_t head[RecordHeadSize]);
// `bytes` holds the whole end record, head to checksum.
FrameStatus ParseEndRecord(const uint8_t* bytes, size_t size, uint64_t packedOffset, EndRecord& e);

void SerializeFooter(const StreamFooter& f, uint8_t out[FooterSize]);
FrameStatus ParseFooter(const uint8_t in[FooterSize], uint64_t packedOffset, StreamFooter& f);
