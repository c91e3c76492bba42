// The records of the block format. A block-format file is one or more streams
// one after another; each stream is
//
//   stream header                      52 bytes and 12 per further option set (32 in version 1)
//   per block:  block record           64 bytes (56 in version 1)
//               copy list              blocks with copies only: 20 bytes per copy, or
//                                      compact (copy_list.h), as the record says
//               payload                a single-stream packed file of the block's literal bytes,
//                                      or beside it stretches of them verbatim (verbatim_list.h),
//                                      or for a stored block the literal bytes themselves
//   end record                         28 + 16 bytes per block: totals and the index
//   footer                             24 bytes: finds the end record and the stream's start from the end
//
// All integers are little-endian and unsigned. Every record carries the low 32
// bits of XXH3-64 of its own bytes before that field, and every reserved byte
// must be 0, so that a changed byte anywhere is seen. A block's packed
// checksum covers its copy list and payload, its original checksum its
// original bytes: the literal bytes with the copies put in place.
//
// The stream header of version 2 states what its blocks need before any of
// them is read: the model options each block may use (its option sets: a
// block's record names one, and its payload's header must give exactly
// those), and the stream's original length when the encoder knew it. A
// decoder can so refuse orders above its limit and size its memory before it
// decodes anything. Version 1 streams, whose header states neither, stay
// readable; their blocks' payload headers are checked as they arrive.
//
// Copies repeat earlier bytes of the same stream. A copy stands among the
// block's literal bytes at its position (the number of literal bytes before
// it); its source is an offset in the stream's original bytes, before its
// destination, at most the stream's window behind it, and in bytes that the
// stream holds as literal bytes (copies never chain). In a compact copy list
// a copy may overlap its own destination (a distance d - s shorter than its
// length): it repeats its first d - s source bytes, which are literal bytes,
// as a run does; in a list of fixed entries its source lies wholly before
// its destination.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/frame_status.h"

namespace vorl {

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

constexpr uint8_t FormatVersion1 = 1;
constexpr uint8_t FormatVersion = 2;  // what the encoder writes
constexpr uint8_t ChecksumXxh3 = 1;

// The first bytes of every stream header, whatever its version: version 1's
// whole header, and in version 2 enough to know the header's size.
constexpr size_t StreamHeadSize = 32;
constexpr size_t OptionSetSize = 12;
constexpr size_t MaxOptionSets = 16;
constexpr size_t CopyEntrySize = 20;      // of the fixed coding
constexpr size_t EndRecordHeadSize = 24;  // before the index
constexpr size_t IndexEntrySize = 16;
constexpr size_t FooterSize = 24;
// The first bytes of every record after a stream header: enough to tell a
// block's record from the end record, and no more than the shorter of them.
constexpr size_t RecordHeadSize = 24;

// The record kinds. A block's kind says what its packed bytes hold; all kinds
// share the block record, so that the index stays readable when a later kind
// appears, but a reader refuses any kind it does not know.
constexpr uint8_t KindModelBlock = 1;             // payload only; no copies
constexpr uint8_t KindModelBlockWithCopies = 2;   // copy list, then payload
constexpr uint8_t KindStoredBlock = 3;            // version 2: the literal bytes as they are; no copies
constexpr uint8_t KindStoredBlockWithCopies = 4;  // version 2: copy list, then the literal bytes
// Version 2: a model block whose payload keeps stretches of its literal bytes
// verbatim beside the single stream of the others (verbatim_list.h).
constexpr uint8_t KindVerbatimBlock = 5;            // payload only; no copies
constexpr uint8_t KindVerbatimBlockWithCopies = 6;  // copy list, then payload
constexpr uint8_t KindEndRecord = 0xFF;             // the end record; never a block

// A stored block's payload is its literal bytes themselves, where a model
// would not make them smaller (incompressible data): no header, no model.
constexpr bool IsStoredKind(uint8_t kind) { return kind == KindStoredBlock || kind == KindStoredBlockWithCopies; }
constexpr bool HasCopyList(uint8_t kind) {
  return kind == KindModelBlockWithCopies || kind == KindStoredBlockWithCopies || kind == KindVerbatimBlockWithCopies;
}
constexpr bool HasVerbatimStretches(uint8_t kind) {
  return kind == KindVerbatimBlock || kind == KindVerbatimBlockWithCopies;
}

constexpr uint32_t MinBlockMemLimitMb = 12;
constexpr uint32_t MaxBlockMemLimitMb = 2047;
// A single stream holds less than 2 GiB, so a block's literal bytes do too.
constexpr uint32_t MaxBlockSize = 0x7FFFFFFF;
// A block closes at the block size of literal bytes or at this many block
// sizes of original bytes, whichever comes first.
constexpr uint64_t MaxOriginalPerBlockSize = 8;
// Larger than any file; keeps a block's packed size from wrapping.
constexpr uint64_t MaxPayloadLength = uint64_t{1} << 62;
// The farthest a copy may reach back (1 TiB): what the long-repeat stage can hold.
constexpr uint64_t MaxStreamWindow = uint64_t{1} << 40;
// A version 2 header's original length when the encoder did not know it.
constexpr uint64_t UnknownLength = UINT64_MAX;
// The highest order of a model, as the single stream bounds it.
constexpr uint32_t MaxModelOrder = 65536;

// The model options a stream's blocks may use; MemLimitMb is the stream's own.
struct OptionSet {
  uint32_t MaxOrder1 = 32;
  uint32_t MaxOrder2 = 256;
  uint16_t sMaxOrder1 = 0;
  bool NoPathCompression = false;

  bool operator==(const OptionSet& o) const {
    return MaxOrder1 == o.MaxOrder1 && MaxOrder2 == o.MaxOrder2 && sMaxOrder1 == o.sMaxOrder1 &&
           NoPathCompression == o.NoPathCompression;
  }
};

struct StreamHeader {
  uint8_t Version = FormatVersion;
  uint8_t ChecksumKind = ChecksumXxh3;
  uint16_t Flags = 0;       // none defined: must be 0
  uint32_t BlockSize = 0;   // most literal bytes in one block, 1..MaxBlockSize
  uint16_t MemLimitMb = 0;  // each block's model memory limit, as in its payload's header
  uint64_t Window = 0;      // farthest a copy reaches back, in bytes; 0: no copies
  // Version 2 only: the original bytes of the stream, or UnknownLength, and
  // the model options of its blocks (1..MaxOptionSets of them).
  uint64_t OriginalLength = UnknownLength;
  std::vector<OptionSet> OptionSets;
};

struct BlockRecord {
  uint8_t Kind = KindModelBlock;
  uint32_t LiteralLength = 0;       // bytes coded by the payload, at most the block size
  uint64_t Index = 0;               // position of the block in its stream, from 0
  uint64_t OriginalLength = 0;      // literal bytes plus copied bytes; at least 1
  uint64_t PayloadLength = 0;       // bytes of the payload (the single stream, and any stretches)
  uint32_t CopyCount = 0;           // 0 for KindModelBlock, at least 1 with copies
  uint64_t OriginalChecksum = 0;    // XXH3-64 of the original bytes
  uint64_t PackedChecksum = 0;      // XXH3-64 of the copy list and the payload
  uint8_t Version = FormatVersion;  // of its stream, which lays the record out
  uint8_t OptionSetIndex = 0;       // version 2: which of the stream's option sets its model uses
  // Version 2, blocks with copies: how the copy list is coded, and its length
  // in bytes in the compact coding (the fixed coding's follows from the count).
  uint8_t CopyCoding = 0;
  uint64_t CopyListBytes = 0;
  // Version 2, model blocks: the branch filter (src/filters/) the literal
  // bytes went through before the model, undone after it; 0 for none.
  uint8_t Filter = 0;
};

// The highest filter a record may name: 1 x86 calls, 2 AArch64 calls, 3 x86
// calls and RIP-relative loads, over each run of literal bytes between the
// block's copies from the run's original position.
constexpr uint8_t MaxFilter = 3;
constexpr uint8_t PlacedX86Filter = 3;

// The codings of a copy list (copy_list.h), which its block's record names.
constexpr uint8_t CopyCodingFixed = 0;    // 20-byte entries: version 1, and version 2 before compact lists
constexpr uint8_t CopyCodingCompact = 1;  // variable-length integers; positions and distances as deltas
// A compact entry takes 3 bytes at least, and at most 5 for its position's
// step, 5 for its length and 6 for its distance's change, as the fields' ranges allow.
constexpr uint64_t MinCompactEntrySize = 3;
constexpr uint64_t MaxCompactEntrySize = 16;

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

// The sizes that depend on the stream's version.
constexpr size_t MaxBlockRecordSize = 64;  // version 2's
// A version 2 header with `sets` option sets: 36 bytes before them, 4 after.
constexpr size_t StreamHeaderSizeFor(size_t sets) { return 36 + OptionSetSize * sets + 4; }
size_t StreamHeaderSize(const StreamHeader& h);
size_t BlockRecordSize(uint8_t version);
// Bytes that follow a block's record: copy list and payload. Version 2's
// record states the copy list's length: CopyEntrySize per copy in the fixed
// coding, between MinCompactEntrySize and MaxCompactEntrySize per copy in
// the compact one.
uint64_t CopyListLength(const BlockRecord& r);
uint64_t BodySize(const BlockRecord& r);
uint64_t EndRecordSize(uint64_t blockCount);

// The whole magic is there: the bytes are of the block format.
bool BeginsWithStreamMagic(const uint8_t* bytes, size_t size);

// Serialisation writes every field, reserved bytes as 0 and the record's own
// checksum. Parsing checks what the record alone can show: magic, checksum,
// reserved bytes, known values and lengths that agree with the kind; a fault
// is reported at `packedOffset` or at `place`.
std::vector<uint8_t> SerializeStreamHeader(const StreamHeader& h);
// The size of the stream header whose first StreamHeadSize bytes are `head`:
// its magic and version are checked, and the checksum of version 1's, which
// is whole; ParseStreamHeader checks the rest.
FrameStatus StreamHeaderSizeOf(const uint8_t head[StreamHeadSize], uint64_t packedOffset, size_t* size);
// `in` holds the whole header, StreamHeaderSizeOf's size of it.
FrameStatus ParseStreamHeader(const uint8_t* in, size_t size, uint64_t packedOffset, StreamHeader& h);

// `out` takes BlockRecordSize(r.Version) bytes.
void SerializeBlockRecord(const BlockRecord& r, uint8_t* out);
// `in` holds BlockRecordSize(version) bytes.
FrameStatus ParseBlockRecord(const uint8_t* in, uint8_t version, const BlockPlace& place, BlockRecord& r);

std::vector<uint8_t> SerializeEndRecord(const EndRecord& e);
// The block count that a record head of the end record announces, before its
// index is read; ParseEndRecord checks it against the rest.
uint64_t AnnouncedBlockCount(const uint8_t head[RecordHeadSize]);
// `bytes` holds the whole end record, head to checksum.
FrameStatus ParseEndRecord(const uint8_t* bytes, size_t size, uint64_t packedOffset, EndRecord& e);

void SerializeFooter(const StreamFooter& f, uint8_t out[FooterSize]);
FrameStatus ParseFooter(const uint8_t in[FooterSize], uint64_t packedOffset, StreamFooter& f);

}  // namespace vorl
