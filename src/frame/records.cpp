#include "frame/records.h"

#include <cstring>

#include "common/byte_order.h"
#include "frame/checksum.h"

namespace vorl {

namespace {

// Call this after all the bytes it covers are written, reserved ones included: a later change to
// them would make the record fail its check. For a 32-byte stream header sizeBefore is 28, and the
// checksum fills bytes 28..31.
void PutChecksum(uint8_t* record, size_t sizeBefore) {
  uint8_t* p = record + sizeBefore;
  PutLe(p, RecordChecksum(record, sizeBefore), 4);
}

// Reads sizeBefore + 4 bytes, so a caller with a variable size must first know that the record is
// at least that long.
bool ChecksumMatches(const uint8_t* record, size_t sizeBefore) {
  const uint8_t* p = record + sizeBefore;
  return GetLe(p, 4) == RecordChecksum(record, sizeBefore);
}

std::string Str(uint64_t v) { return std::to_string(v); }

// What makes an option set one that no single-stream header with it could
// pass: the checks of a payload's header, less the memory limit, which the
// stream header holds apart. Empty when it is sound.
std::string OptionSetFault(const OptionSet& o) {
  if (o.MaxOrder1 > MaxModelOrder || o.MaxOrder2 > MaxModelOrder) return "has an order above " + Str(MaxModelOrder);
  if (o.MaxOrder2 < o.MaxOrder1) return "has MaxOrder2 below MaxOrder1";
  if (o.sMaxOrder1 == 1 || o.sMaxOrder1 > 32) return "has sMaxOrder1 " + Str(o.sMaxOrder1) + " (0 or 2..32)";
  if (o.sMaxOrder1 != 0 && !o.NoPathCompression) return "has fixedly distant contexts with path compression";
  return {};
}

// A single stream's length is below 2 GiB: the magic's first four bytes, as such
// a length, are far beyond it.
static_assert(StreamMagic[3] >= 0x80, "the magic must read as a length of at least 2 GiB");
// Bytes 7..10 of a stream header (the magic's last byte, version, checksum
// kind, flags) read as a single stream's MaxOrder1 exceed its bound of 65536.
static_assert((StreamMagic[7] | FormatVersion << 8 | ChecksumXxh3 << 16) > 65536,
              "a stream header must read as a single-stream header with orders out of bounds");

}  // namespace

uint64_t CopyListLength(const BlockRecord& r) {
  return r.CopyCoding == CopyCodingFixed ? uint64_t{r.CopyCount} * CopyEntrySize : r.CopyListBytes;
}

uint64_t BodySize(const BlockRecord& r) { return CopyListLength(r) + r.PayloadLength; }

// No blocks give 24 + 0 + 4 = 28, the smallest end record; 2 blocks give 60. The parsers use
// EndRecordSize(0) as the fixed part when they work back from a size to a block count.
uint64_t EndRecordSize(uint64_t blockCount) { return EndRecordHeadSize + blockCount * IndexEntrySize + 4; }

size_t StreamHeaderSize(const StreamHeader& h) {
  return h.Version == FormatVersion1 ? StreamHeadSize : StreamHeaderSizeFor(h.OptionSets.size());
}

size_t BlockRecordSize(uint8_t version) { return version == FormatVersion1 ? 56 : MaxBlockRecordSize; }

// The size is tested first, so shorter input gives false without being read past its end.
bool BeginsWithStreamMagic(const uint8_t* bytes, size_t size) {
  return size >= sizeof StreamMagic && std::memcmp(bytes, StreamMagic, sizeof StreamMagic) == 0;
}

// Version 1: offset 0 magic 8, 8 version 1, 9 checksum kind 1, 10 flags 2,
// 12 block size 4, 16 MemLimitMb 2, 18 reserved 2, 20 window 8, 28 checksum 4.
// Version 2: the same to offset 18, then 18 option set count 2, 20 window 8,
// 28 original length 8, 36 per option set: MaxOrder1 4, MaxOrder2 4,
// sMaxOrder1 2, flags 1 (bit 0: no path compression), reserved 1; then the
// checksum 4.
std::vector<uint8_t> SerializeStreamHeader(const StreamHeader& h) {
  std::vector<uint8_t> out(StreamHeaderSize(h));
  std::memcpy(out.data(), StreamMagic, sizeof StreamMagic);
  uint8_t* p = out.data() + sizeof StreamMagic;
  PutLe(p, h.Version, 1);
  PutLe(p, h.ChecksumKind, 1);
  PutLe(p, h.Flags, 2);
  PutLe(p, h.BlockSize, 4);
  PutLe(p, h.MemLimitMb, 2);
  PutLe(p, h.Version == FormatVersion1 ? 0 : h.OptionSets.size(), 2);
  PutLe(p, h.Window, 8);
  if (h.Version != FormatVersion1) {
    PutLe(p, h.OriginalLength, 8);
    for (const OptionSet& o : h.OptionSets) {
      PutLe(p, o.MaxOrder1, 4);
      PutLe(p, o.MaxOrder2, 4);
      PutLe(p, o.sMaxOrder1, 2);
      PutLe(p, o.NoPathCompression ? 1 : 0, 1);
      PutLe(p, 0, 1);
    }
  }
  PutChecksum(out.data(), out.size() - 4);
  return out;
}

FrameStatus StreamHeaderSizeOf(const uint8_t head[StreamHeadSize], uint64_t packedOffset, size_t* size) {
  auto fault = [&](const std::string& what) { return PartFault(FramePart::StreamHeader, packedOffset, what); };
  if (!BeginsWithStreamMagic(head, StreamHeadSize)) return fault("magic number is missing");
  const uint8_t version = head[8];
  if (version == FormatVersion1) {
    if (!ChecksumMatches(head, StreamHeadSize - 4)) return fault("checksum does not match");
    *size = StreamHeadSize;
    return {};
  }
  if (version != FormatVersion) return fault("version " + Str(version) + " is not supported");
  const uint8_t* p = head + 18;
  uint64_t sets = GetLe(p, 2);
  // A count out of range is refused before its size is read: the checksum
  // cannot be checked without it, and a damaged count must not make a
  // reader take more bytes than a header can have.
  if (sets == 0 || sets > MaxOptionSets)
    return fault("option set count " + Str(sets) + " is out of range (1.." + Str(MaxOptionSets) + ")");
  *size = StreamHeaderSizeFor(sets);
  return {};
}

FrameStatus ParseStreamHeader(const uint8_t* in, size_t size, uint64_t packedOffset, StreamHeader& h) {
  auto fault = [&](const std::string& what) { return PartFault(FramePart::StreamHeader, packedOffset, what); };
  size_t expected = 0;
  FrameStatus s = size >= StreamHeadSize ? StreamHeaderSizeOf(in, packedOffset, &expected) : fault("it is too short");
  if (!s.Ok()) return s;
  if (size != expected) return fault("size " + Str(size) + " differs from its " + Str(expected) + " bytes");
  if (!ChecksumMatches(in, size - 4)) return fault("checksum does not match");
  const uint8_t* p = in + sizeof StreamMagic;
  h.Version = static_cast<uint8_t>(GetLe(p, 1));
  h.ChecksumKind = static_cast<uint8_t>(GetLe(p, 1));
  h.Flags = static_cast<uint16_t>(GetLe(p, 2));
  h.BlockSize = static_cast<uint32_t>(GetLe(p, 4));
  h.MemLimitMb = static_cast<uint16_t>(GetLe(p, 2));
  const uint64_t sets = GetLe(p, 2);
  h.Window = GetLe(p, 8);
  h.OriginalLength = UnknownLength;
  h.OptionSets.clear();
  if (h.Version == FormatVersion1) {
    if (sets != 0) return fault("reserved bytes are not 0");
  } else {
    h.OriginalLength = GetLe(p, 8);
    for (uint64_t i = 0; i < sets; i++) {
      OptionSet o;
      o.MaxOrder1 = static_cast<uint32_t>(GetLe(p, 4));
      o.MaxOrder2 = static_cast<uint32_t>(GetLe(p, 4));
      o.sMaxOrder1 = static_cast<uint16_t>(GetLe(p, 2));
      uint64_t flags = GetLe(p, 1), reserved = GetLe(p, 1);
      o.NoPathCompression = (flags & 1) != 0;
      if ((flags & ~uint64_t{1}) != 0 || reserved != 0) return fault("option set " + Str(i) + " has reserved bits set");
      if (std::string bad = OptionSetFault(o); !bad.empty()) return fault("option set " + Str(i) + " " + bad);
      h.OptionSets.push_back(o);
    }
  }
  if (h.ChecksumKind != ChecksumXxh3) return fault("checksum kind " + Str(h.ChecksumKind) + " is not supported");
  if (h.Flags != 0) return fault("reserved flags " + Str(h.Flags) + " are set");
  if (h.BlockSize == 0 || h.BlockSize > MaxBlockSize)
    return fault("block size " + Str(h.BlockSize) + " is out of range (1.." + Str(MaxBlockSize) + ")");
  if (h.MemLimitMb < MinBlockMemLimitMb || h.MemLimitMb > MaxBlockMemLimitMb)
    return fault("MemLimitMb " + Str(h.MemLimitMb) + " is out of range (" + Str(MinBlockMemLimitMb) + ".." +
                 Str(MaxBlockMemLimitMb) + ")");
  if (h.Window > MaxStreamWindow)
    return fault("window " + Str(h.Window) + " is out of range (0.." + Str(MaxStreamWindow) + ")");
  return {};
}

// Version 1: offset 0 kind 1, 1 reserved 3, 4 literal length 4, 8 index 8,
// 16 original length 8, 24 payload length 8, 32 copy count 4, 36 original
// checksum 8, 44 packed checksum 8, 52 checksum 4.
// Version 2: 0 kind 1, 1 option set 1, 2 filter 1, 3 copy list coding 1, 4 literal length 4,
// 8 index 8, 16 original length 8, 24 payload length 8, 32 copy count 4,
// 36 copy list length 8, 44 original checksum 8, 52 packed checksum 8,
// 60 checksum 4.
void SerializeBlockRecord(const BlockRecord& r, uint8_t* out) {
  const bool v1 = r.Version == FormatVersion1;
  uint8_t* p = out;
  PutLe(p, r.Kind, 1);
  PutLe(p, v1 ? 0 : r.OptionSetIndex, 1);
  PutLe(p, v1 ? 0 : r.Filter, 1);
  PutLe(p, v1 ? 0 : r.CopyCoding, 1);
  PutLe(p, r.LiteralLength, 4);
  PutLe(p, r.Index, 8);
  PutLe(p, r.OriginalLength, 8);
  PutLe(p, r.PayloadLength, 8);
  PutLe(p, r.CopyCount, 4);
  if (!v1) PutLe(p, CopyListLength(r), 8);
  PutLe(p, r.OriginalChecksum, 8);
  PutLe(p, r.PackedChecksum, 8);
  PutChecksum(out, BlockRecordSize(r.Version) - 4);
}

FrameStatus ParseBlockRecord(const uint8_t* in, uint8_t version, const BlockPlace& place, BlockRecord& r) {
  auto fault = [&](const std::string& what) { return BlockFault(place, what); };
  const bool v1 = version == FormatVersion1;
  if (!ChecksumMatches(in, BlockRecordSize(version) - 4)) return fault("record checksum does not match");
  const uint8_t* p = in;
  r.Version = version;
  r.Kind = static_cast<uint8_t>(GetLe(p, 1));
  r.OptionSetIndex = static_cast<uint8_t>(GetLe(p, 1));
  r.Filter = static_cast<uint8_t>(GetLe(p, 1));
  r.CopyCoding = static_cast<uint8_t>(GetLe(p, 1));
  const uint64_t reserved = v1 ? r.OptionSetIndex | r.Filter | r.CopyCoding : 0;
  if (v1) r.OptionSetIndex = r.Filter = r.CopyCoding = 0;
  r.LiteralLength = static_cast<uint32_t>(GetLe(p, 4));
  r.Index = GetLe(p, 8);
  r.OriginalLength = GetLe(p, 8);
  r.PayloadLength = GetLe(p, 8);
  r.CopyCount = static_cast<uint32_t>(GetLe(p, 4));
  const uint64_t listLength = v1 ? CopyListLength(r) : GetLe(p, 8);
  r.OriginalChecksum = GetLe(p, 8);
  r.PackedChecksum = GetLe(p, 8);
  const bool known = r.Kind == KindModelBlock || r.Kind == KindModelBlockWithCopies ||
                     (!v1 && (IsStoredKind(r.Kind) || HasVerbatimStretches(r.Kind)));
  if (!known) return fault("unknown block kind " + Str(r.Kind));
  if (reserved != 0) return fault("reserved bytes are not 0");
  if (IsStoredKind(r.Kind) && r.OptionSetIndex != 0)
    return fault("stored block names option set " + Str(r.OptionSetIndex));
  if (r.Filter > MaxFilter) return fault("unknown filter " + Str(r.Filter));
  if (IsStoredKind(r.Kind) && r.Filter != 0) return fault("stored block names filter " + Str(r.Filter));
  if (r.PayloadLength > MaxPayloadLength) return fault("payload length " + Str(r.PayloadLength) + " is out of range");
  if (r.CopyCoding > CopyCodingCompact) return fault("unknown copy list coding " + Str(r.CopyCoding));
  if (!HasCopyList(r.Kind) && r.CopyCoding != CopyCodingFixed)
    return fault("block without copies names copy list coding " + Str(r.CopyCoding));
  r.CopyListBytes = r.CopyCoding == CopyCodingCompact ? listLength : 0;
  const uint64_t count = r.CopyCount;
  const bool fits = r.CopyCoding == CopyCodingFixed
                        ? listLength == count * CopyEntrySize
                        : listLength >= count * MinCompactEntrySize && listLength <= count * MaxCompactEntrySize;
  if (!fits) return fault("copy list length " + Str(listLength) + " is not that of " + Str(r.CopyCount) + " copies");
  if (r.OriginalLength == 0) return fault("block is empty");
  if (!HasCopyList(r.Kind)) {
    if (r.CopyCount != 0) return fault("block without copies lists " + Str(r.CopyCount) + " copies");
    if (r.OriginalLength != r.LiteralLength)
      return fault("block without copies has original length " + Str(r.OriginalLength) + " and literal length " +
                   Str(r.LiteralLength));
  } else {
    if (r.CopyCount == 0) return fault("block with copies lists none");
    // Each copy repeats at least one byte.
    if (r.OriginalLength < r.LiteralLength || r.OriginalLength - r.LiteralLength < r.CopyCount)
      return fault("original length " + Str(r.OriginalLength) + " cannot hold " + Str(r.LiteralLength) +
                   " literal bytes and " + Str(r.CopyCount) + " copies");
  }
  return {};
}

// offset 0 kind 1, 1 reserved 7, 8 block count 8, 16 total length 8,
// 24 per block: packed size 8, original length 8; then checksum 4
std::vector<uint8_t> SerializeEndRecord(const EndRecord& e) {
  // Sized exactly from the entries, so the fields and the index fill it up to the last 4 bytes,
  // which PutChecksum takes. With 2 entries that is 60 bytes, the checksum at 56.
  std::vector<uint8_t> out(EndRecordSize(e.Entries.size()));
  uint8_t* p = out.data();
  PutLe(p, KindEndRecord, 1);
  PutLe(p, 0, 7);
  PutLe(p, e.Entries.size(), 8);
  PutLe(p, e.TotalLength, 8);
  for (const IndexEntry& x : e.Entries) {
    PutLe(p, x.PackedSize, 8);
    PutLe(p, x.OriginalLength, 8);
  }
  PutChecksum(out.data(), out.size() - 4);
  return out;
}

uint64_t AnnouncedBlockCount(const uint8_t head[RecordHeadSize]) {
  // Skips the kind and the 7 reserved bytes. The number is not yet covered by a checked checksum,
  // so it should not decide how much to read or allocate.
  const uint8_t* p = head + 8;
  return GetLe(p, 8);
}

FrameStatus ParseEndRecord(const uint8_t* bytes, size_t size, uint64_t packedOffset, EndRecord& e) {
  auto fault = [&](const std::string& what) { return PartFault(FramePart::EndRecord, packedOffset, what); };
  // The first test keeps the subtraction from wrapping and makes size - 4 valid below. A size of
  // 60 leaves 32, two entries; 61 leaves 33 and is refused.
  if (size < EndRecordSize(0) || (size - EndRecordSize(0)) % IndexEntrySize != 0)
    return fault("size " + Str(size) + " is not that of an end record");
  if (!ChecksumMatches(bytes, size - 4)) return fault("checksum does not match");
  const uint8_t* p = bytes;
  if (GetLe(p, 1) != KindEndRecord) return fault("marker is missing");
  if (GetLe(p, 7) != 0) return fault("reserved bytes are not 0");
  uint64_t count = GetLe(p, 8);
  // Once the count agrees with the size, the resize below is bounded by bytes really held and the
  // loop ends just before the checksum.
  if (count != (size - EndRecordSize(0)) / IndexEntrySize)
    return fault("block count " + Str(count) + " does not fit its size " + Str(size));
  e.TotalLength = GetLe(p, 8);
  e.Entries.resize(count);
  for (IndexEntry& x : e.Entries) {
    x.PackedSize = GetLe(p, 8);
    x.OriginalLength = GetLe(p, 8);
  }
  return {};
}

// offset 0 end record size 8, 8 stream packed size 8, 16 checksum 4, 20 magic 4
void SerializeFooter(const StreamFooter& f, uint8_t out[FooterSize]) {
  uint8_t* p = out;
  PutLe(p, f.EndRecordSize, 8);
  PutLe(p, f.PackedSize, 8);
  // The checksum covers the two sizes only. The magic comes after it, as the stream's last 4
  // bytes, and is compared on its own when read.
  PutChecksum(out, 16);
  std::memcpy(out + 20, FooterMagic, sizeof FooterMagic);
}

FrameStatus ParseFooter(const uint8_t in[FooterSize], uint64_t packedOffset, StreamFooter& f) {
  auto fault = [&](const std::string& what) { return PartFault(FramePart::Footer, packedOffset, what); };
  if (std::memcmp(in + 20, FooterMagic, sizeof FooterMagic) != 0) return fault("magic number is missing");
  if (!ChecksumMatches(in, 16)) return fault("checksum does not match");
  const uint8_t* p = in;
  f.EndRecordSize = GetLe(p, 8);
  f.PackedSize = GetLe(p, 8);
  if (f.EndRecordSize < EndRecordSize(0) || (f.EndRecordSize - EndRecordSize(0)) % IndexEntrySize != 0)
    return fault("end record size " + Str(f.EndRecordSize) + " is not that of an end record");
  if (f.PackedSize < StreamHeadSize + FooterSize || f.PackedSize - StreamHeadSize - FooterSize < f.EndRecordSize)
    return fault("stream size " + Str(f.PackedSize) + " cannot hold its records");
  return {};
}

}  // namespace vorl
