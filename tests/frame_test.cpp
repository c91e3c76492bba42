// The block format's records: what the writer emits, what the sequential
// validator and the random-access reader accept, and that every damaged,
// truncated, reordered or inconsistent byte is refused with the place it lies
// in. Payloads are fake: any bytes behind a valid single-stream header, since
// the records never look further into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/container_header.h"
#include "frame/block_checks.h"
#include "frame/checksum.h"
#include "frame/copy_list.h"
#include "frame/embedded_header.h"
#include "frame/random_access.h"
#include "frame/records.h"
#include "frame/stream_validator.h"
#include "frame/stream_writer.h"
#include "frame/verbatim_list.h"
#include "test_support.h"

using namespace vorl;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t G = uint64_t{1} << 30;
constexpr size_t RecordSize = MaxBlockRecordSize;  // version 2's, which the writer makes
const OrderLimit NoLimit{MaxModelOrder, MaxModelOrder};

// ---- Building streams ------------------------------------------------------

Bytes FakePayload(uint32_t literalLength, uint16_t memLimitMb, uint8_t seed = 0) {
  // The length and memory limit must equal the block's literal length and the stream's limit,
  // because reading a block body compares both with this header; EmbeddedHeaderMustAgree below
  // shows the refusals.
  ContainerHeader h;
  h.OriginalLength = literalLength;
  h.MemLimitMb = memLimitMb;
  h.MaxOrder1 = 32;
  h.MaxOrder2 = 256;
  Bytes p(ContainerHeaderSize);
  SerializeHeader(h, p.data());
  // Payloads for 0 and 1 literal bytes have one exact size (17 and 18 bytes in
  // BlockRecordFieldsChecked below), so extra bytes are added only from 2 literal bytes on, where
  // the size is just a minimum. There the seed adds 0 to 3 bytes, which gives neighbouring blocks
  // different payload sizes.
  uint64_t rest = MinPayloadLength(literalLength) - ContainerHeaderSize + (literalLength >= 2 ? seed % 4 : 0);
  for (uint64_t i = 0; i < rest; i++) p.push_back(static_cast<uint8_t>(seed + 7 * i));
  return p;
}

// What a test says about one block: its number of literal bytes and the copies between them. Its
// original length follows from these: 6 literal bytes with copies of 5 and 4 make 15.
struct BlockSpec {
  uint32_t Literal;
  std::vector<CopyEntry> Copies;
};

// What the bytes at an offset belong to: which fault a change there gives.
enum class Area { Header, Magic, RecordHead, RecordRest, Body, EndKind, EndRest, Footer };
// A stretch of packed bytes with one owner. Regions lie end to end without gaps, in file order.
struct Region {
  // Half-open: Begin belongs to the region, End to the next one.
  uint64_t Begin, End;
  Area What;
  uint32_t Stream;
  // For EndKind this is the number of blocks, the slot after the last one: a reader that has not
  // yet seen the kind byte can only take what stands there for the next block.
  uint64_t Block;  // block areas and EndKind: the block slot
};

// Packed streams together with a map of their bytes, so that a test can damage or cut any byte and
// look up which fault to expect. The spans count blocks through all streams: with streams A and B,
// span 3 is stream 1's block 0.
struct Packed {
  Bytes Data;
  std::vector<Region> Regions;
  std::vector<std::pair<uint64_t, uint64_t>> BlockSpans;  // record to end of payload

  const Region& At(uint64_t offset) const {
    for (const Region& r : Regions)
      if (offset >= r.Begin && offset < r.End) return r;
    static const Region none{0, 0, Area::Header, 0, 0};
    return none;
  }
};

// Writes a record's own checksum after its first `sizeBefore` bytes, as a
// deliberate change that the record's checksum cannot catch.
void Reseal(uint8_t* record, size_t sizeBefore) {
  // The checksum goes right behind the bytes it covers, least significant byte first. Callers pass
  // the record's size less 4, so that it lands on the record's last four bytes.
  uint32_t sum = RecordChecksum(record, sizeBefore);
  for (int i = 0; i < 4; i++) record[sizeBefore + i] = static_cast<uint8_t>(sum >> (8 * i));
}

void Add(Packed& p, const uint8_t* bytes, size_t n) { p.Data.insert(p.Data.end(), bytes, bytes + n); }
// Describes the next n bytes. The region starts where the last one ended, so calls must follow the
// order of the bytes added and cover all of them; one missed call would shift every later region.
void Mark(Packed& p, uint64_t n, Area a, uint32_t stream, uint64_t block = 0) {
  uint64_t begin = p.Regions.empty() ? 0 : p.Regions.back().End;
  p.Regions.push_back({begin, begin + n, a, stream, block});
}

// A version 2 header with the one option set of the fake payloads.
StreamHeader Header(uint32_t blockSize, uint16_t memLimitMb, uint64_t window) {
  StreamHeader h;
  h.BlockSize = blockSize;
  h.MemLimitMb = memLimitMb;
  h.Window = window;
  h.OptionSets = {OptionSet{}};
  return h;
}

FrameStatus ParseHeaderBytes(const Bytes& bytes, uint64_t packedOffset, StreamHeader& h) {
  return ParseStreamHeader(bytes.data(), bytes.size(), packedOffset, h);
}

void AppendStream(Packed& p, const StreamHeader& h, const std::vector<BlockSpec>& blocks, uint32_t stream) {
  FrameWriter w;
  Bytes header = StartStream(w, h);
  Add(p, header.data(), header.size());
  Mark(p, sizeof StreamMagic, stream == 0 ? Area::Header : Area::Magic, stream);
  Mark(p, header.size() - sizeof StreamMagic, Area::Header, stream);
  for (size_t i = 0; i < blocks.size(); i++) {
    const BlockSpec& b = blocks[i];
    Bytes payload = FakePayload(b.Literal, h.MemLimitMb, static_cast<uint8_t>(i + 3 * stream));
    const CopyList list = CodeCopyList(CopyCodingFixed, b.Copies.data(), b.Copies.size(), 0);
    const Bytes& copies = list.Bytes;
    BlockRecord r = DescribeBlock(b.Literal, b.Copies.data(), b.Copies.size(), list, payload.data(), payload.size(),
                                  Checksum64(&i, sizeof i));
    uint8_t record[RecordSize];
    AppendBlock(w, r, record);
    uint64_t start = p.Data.size();
    Add(p, record, sizeof record);
    Add(p, copies.data(), copies.size());
    Add(p, payload.data(), payload.size());
    p.BlockSpans.push_back({start, p.Data.size()});
    Mark(p, RecordHeadSize, Area::RecordHead, stream, i);
    Mark(p, RecordSize - RecordHeadSize, Area::RecordRest, stream, i);
    Mark(p, copies.size() + payload.size(), Area::Body, stream, i);
  }
  Bytes end = FinishStream(w);
  Add(p, end.data(), end.size());
  uint64_t endSize = end.size() - FooterSize;
  Mark(p, 1, Area::EndKind, stream, blocks.size());
  Mark(p, endSize - 1, Area::EndRest, stream);
  Mark(p, FooterSize, Area::Footer, stream);
}

// Stream A: a block without copies, one whose two copies reach into the first
// block and into its own earlier bytes, and a one-byte block.
const StreamHeader HeaderA = Header(64, 100, 4096);
const std::vector<BlockSpec> BlocksA = {
    {10, {}},
    {6, {{0, 5, 0}, {6, 4, 2}}},  // destinations 10 and 21
    {1, {}},
};
// Stream B: other settings, no window.
const StreamHeader HeaderB = Header(32, 40, 0);
const std::vector<BlockSpec> BlocksB = {{3, {}}, {20, {}}};
// Stream C: four blocks of different sizes, for moving blocks around.
const std::vector<BlockSpec> BlocksC = {{3, {}}, {5, {}}, {7, {}}, {9, {}}};

// A stream's place in the list becomes its stream number, which expected faults and messages refer
// to.
Packed Streams(const std::vector<std::pair<StreamHeader, std::vector<BlockSpec>>>& streams) {
  Packed p;
  for (size_t i = 0; i < streams.size(); i++)
    AppendStream(p, streams[i].first, streams[i].second, static_cast<uint32_t>(i));
  return p;
}

// ---- Reading them ----------------------------------------------------------

struct Validated {
  FrameStatus Status;
  std::vector<BlockInfo> Blocks;
  std::vector<std::vector<CopyEntry>> Copies;
};

// Reads as a decoder from a pipe would: the part the validator asks for, and at
// the end of the input whatever is left.
Validated ValidateInOrder(const Bytes& data) {
  Validated out;
  FrameValidator v;
  uint64_t at = 0;
  // The offset never passes the end of the data, since it advances only by parts that fit, so the
  // subtraction below cannot wrap.
  for (;;) {
    FrameNeed need = NextNeed(v);
    if (need.Step == FrameStep::Done) break;
    if (data.size() - at < need.Size) {
      // Too few bytes are left for the part asked for. FinishInput decides what that means:
      // nothing left right after a whole stream is a good end, anything else is a truncated file.
      out.Status = FinishInput(v, data.data() + at, data.size() - at);
      break;
    }
    out.Status = TakePart(v, data.data() + at, need.Size);
    if (!out.Status.Ok()) break;
    at += need.Size;
    // The step is the one asked for before TakePart ran, so here the block's body has just been
    // accepted. The block and its copies are saved now because the validator goes on to the next
    // part in the same object.
    if (need.Step == FrameStep::BlockBody) {
      out.Blocks.push_back(v.Block);
      out.Copies.push_back(v.Copies);
    }
  }
  return out;
}

// The read callback of the random-access reader. A read succeeds whole or not at all, and
// comparing n with the bytes left, not offset + n with the size, keeps a huge offset from wrapping
// around.
bool ReadFromBytes(void* ctx, uint64_t offset, void* dst, size_t n) {
  const Bytes& b = *static_cast<const Bytes*>(ctx);
  if (offset > b.size() || b.size() - offset < n) return false;
  std::memcpy(dst, b.data() + offset, n);
  return true;
}

// The file only points at the bytes, so they must outlive it. The const_cast is needed because the
// callback's context is a plain void pointer; ReadFromBytes turns it back to const and never
// writes.
PackedFile FileOf(const Bytes& b) { return {ReadFromBytes, const_cast<Bytes*>(&b), b.size()}; }

FrameStatus List(const Bytes& data, std::vector<StreamInfo>& streams) { return ListStreams(FileOf(data), streams); }

std::string Describe(const FrameStatus& s) {
  return "status " + std::to_string(s.Status) + ", part " + std::to_string(static_cast<int>(s.Part)) + ", stream " +
         std::to_string(s.Stream) + ", block " + std::to_string(s.Block) + ":" + s.Message;
}

// Compares only the parts of a place that mean something for the fault: the stream is skipped for
// bytes after a stream, and the block number counts only for Block and Record. Callers pass 0 for
// what is not compared.
void ExpectFault(const FrameStatus& s, FramePart part, uint32_t stream, uint64_t block, const std::string& context) {
  EXPECT_EQ(s.Status, WrongDataStatus) << context << " " << Describe(s);
  EXPECT_EQ(s.Part, part) << context << " " << Describe(s);
  if (part != FramePart::AfterStream) {
    EXPECT_EQ(s.Stream, stream) << context << " " << Describe(s);
  }
  if (part == FramePart::Block || part == FramePart::Record) {
    EXPECT_EQ(s.Block, block) << context << " " << Describe(s);
  }
}

// Compares field by field, so a failure names the field that differs. It serves both for two
// readers' views of a block and for a record that went through its bytes and back.
void ExpectSameBlock(const BlockInfo& a, const BlockInfo& b) {
  EXPECT_EQ(a.Place.Stream, b.Place.Stream);
  EXPECT_EQ(a.Place.Index, b.Place.Index);
  EXPECT_EQ(a.Place.OriginalOffset, b.Place.OriginalOffset);
  EXPECT_EQ(a.OffsetInStream, b.OffsetInStream);
  EXPECT_EQ(a.PackedOffset, b.PackedOffset);
  EXPECT_EQ(a.Record.Kind, b.Record.Kind);
  EXPECT_EQ(a.Record.Index, b.Record.Index);
  EXPECT_EQ(a.Record.LiteralLength, b.Record.LiteralLength);
  EXPECT_EQ(a.Record.OriginalLength, b.Record.OriginalLength);
  EXPECT_EQ(a.Record.PayloadLength, b.Record.PayloadLength);
  EXPECT_EQ(a.Record.CopyCount, b.Record.CopyCount);
  EXPECT_EQ(a.Record.OriginalChecksum, b.Record.OriginalChecksum);
  EXPECT_EQ(a.Record.PackedChecksum, b.Record.PackedChecksum);
}

// Rewrites the end record and footer of a one-stream file after `change` has
// edited their figures (not the number of blocks), with sound checksums.
void RewriteTail(Bytes& data, const std::function<void(EndRecord&, StreamFooter&)>& change) {
  // The tail is found backwards, as a random-access reader must: the footer is the last FooterSize
  // bytes, and its EndRecordSize leads to the start of the end record.
  uint8_t* footerBytes = data.data() + data.size() - FooterSize;
  StreamFooter f;
  ASSERT_TRUE(ParseFooter(footerBytes, 0, f).Ok());
  uint8_t* endBytes = footerBytes - f.EndRecordSize;
  EndRecord e;
  ASSERT_TRUE(ParseEndRecord(endBytes, f.EndRecordSize, 0, e).Ok());
  // The end record's place was worked out before the change, so a test may falsify the footer's
  // EndRecordSize without moving where the end record is written.
  change(e, f);
  Bytes end = SerializeEndRecord(e);
  // The new end record must fill exactly the old one's place. A change that added or removed
  // entries would fail here, before anything is overwritten.
  ASSERT_EQ(endBytes + end.size(), footerBytes);
  std::memcpy(endBytes, end.data(), end.size());
  SerializeFooter(f, footerBytes);
}

// ---- Records alone ---------------------------------------------------------

TEST(FrameRecords, RoundTripEveryRecord) {
  StreamHeader many = Header(1 << 22, 300, 1 << 28);
  many.OriginalLength = 5 * G + 17;
  many.OptionSets = {{0, 0, 0, false}, {65536, 65536, 0, true}, {8, 8, 32, true}, {16, 1024, 0, false}};
  StreamHeader first = Header(4096, 100, 1 << 20);
  first.Version = FormatVersion1;
  first.OptionSets.clear();
  for (const StreamHeader& h : {Header(1, 12, 0), Header(MaxBlockSize, 2047, MaxStreamWindow), many, first}) {
    Bytes bytes = SerializeStreamHeader(h);
    EXPECT_EQ(bytes.size(), h.Version == FormatVersion1 ? 32u : 40u + 12 * h.OptionSets.size());
    EXPECT_TRUE(BeginsWithStreamMagic(bytes.data(), bytes.size()));
    size_t size = 0;
    ASSERT_TRUE(StreamHeaderSizeOf(bytes.data(), 0, &size).Ok());
    EXPECT_EQ(size, bytes.size());
    StreamHeader back;
    ASSERT_TRUE(ParseHeaderBytes(bytes, 0, back).Ok());
    EXPECT_EQ(back.Version, h.Version);
    EXPECT_EQ(back.ChecksumKind, ChecksumXxh3);
    EXPECT_EQ(back.BlockSize, h.BlockSize);
    EXPECT_EQ(back.MemLimitMb, h.MemLimitMb);
    EXPECT_EQ(back.Window, h.Window);
    EXPECT_EQ(back.OriginalLength, h.OriginalLength);
    EXPECT_TRUE(back.OptionSets == h.OptionSets);
  }

  BlockRecord withCopies{KindModelBlockWithCopies, 0xFFFFFFFE,        5 * G + 3, 17 * G + 1, 3 * G, 0x12345678,
                         0x0102030405060708,       0xF0E0D0C0B0A09080};
  BlockRecord plain{KindModelBlock, 7, 0, 7, 30, 0, 1, 2};
  BlockRecord secondSet = plain;
  secondSet.OptionSetIndex = 15;
  BlockRecord firstVersion = withCopies;
  firstVersion.Version = FormatVersion1;
  for (const BlockRecord& r : {withCopies, plain, secondSet, firstVersion}) {
    uint8_t bytes[RecordSize];
    SerializeBlockRecord(r, bytes);
    BlockInfo parsed;
    ASSERT_TRUE(ParseBlockRecord(bytes, r.Version, {}, parsed.Record).Ok());
    BlockInfo expected;
    expected.Record = r;
    ExpectSameBlock(parsed, expected);
    EXPECT_EQ(parsed.Record.Version, r.Version);
    EXPECT_EQ(parsed.Record.OptionSetIndex, r.OptionSetIndex);
  }

  // Both codings at their extremes: the longest position, length and
  // distance, the shortest distance, tied positions; a compact entry never
  // takes more than MaxCompactEntrySize bytes.
  const uint64_t start = uint64_t{1} << 41, longest = 8 * uint64_t{MaxBlockSize};
  std::vector<CopyEntry> copies = {{0, 1, start - 1},
                                   {0, longest - 3, start + 1 - MaxStreamWindow},
                                   {0xFFFFFFFF, 1, start + 0xFFFFFFFF + longest - 2 - 1},
                                   {0xFFFFFFFF, 1, 0}};
  BlockRecord listed{KindModelBlockWithCopies, 0, 0, longest + 0xFFFFFFFF, 23, 4, 0, 0};
  for (uint8_t coding : {CopyCodingFixed, CopyCodingCompact}) {
    const CopyList list = CodeCopyList(coding, copies.data(), copies.size(), start);
    listed.CopyCoding = coding;
    listed.CopyListBytes = coding == CopyCodingCompact ? list.Bytes.size() : 0;
    ASSERT_EQ(list.Bytes.size(), CopyListLength(listed));
    EXPECT_LE(list.Bytes.size(), (coding == CopyCodingFixed ? CopyEntrySize : MaxCompactEntrySize) * copies.size());
    std::vector<CopyEntry> back;
    FrameStatus s = ParseCopyList(list.Bytes.data(), listed, start, {}, back);
    ASSERT_TRUE(s.Ok()) << s.Message;
    ASSERT_EQ(back.size(), copies.size());
    for (size_t i = 0; i < copies.size(); i++) {
      EXPECT_EQ(back[i].Position, copies[i].Position) << int{coding} << " " << i;
      EXPECT_EQ(back[i].Length, copies[i].Length) << int{coding} << " " << i;
      EXPECT_EQ(back[i].Source, copies[i].Source) << int{coding} << " " << i;
    }
  }

  for (const EndRecord& e : {EndRecord{}, EndRecord{20 * G, {{5 * G, 8 * G}, {56 + 23, 12 * G}}}}) {
    Bytes bytes = SerializeEndRecord(e);
    ASSERT_EQ(bytes.size(), EndRecordSize(e.Entries.size()));
    EXPECT_EQ(AnnouncedBlockCount(bytes.data()), e.Entries.size());
    EndRecord parsed;
    ASSERT_TRUE(ParseEndRecord(bytes.data(), bytes.size(), 0, parsed).Ok());
    EXPECT_EQ(parsed.TotalLength, e.TotalLength);
    ASSERT_EQ(parsed.Entries.size(), e.Entries.size());
    for (size_t i = 0; i < e.Entries.size(); i++) {
      EXPECT_EQ(parsed.Entries[i].PackedSize, e.Entries[i].PackedSize);
      EXPECT_EQ(parsed.Entries[i].OriginalLength, e.Entries[i].OriginalLength);
    }
  }

  StreamFooter f{EndRecordSize(3), 9 * G};
  uint8_t bytes[FooterSize];
  SerializeFooter(f, bytes);
  StreamFooter parsed;
  ASSERT_TRUE(ParseFooter(bytes, 0, parsed).Ok());
  EXPECT_EQ(parsed.EndRecordSize, f.EndRecordSize);
  EXPECT_EQ(parsed.PackedSize, f.PackedSize);
}

// Prints bytes as pairs of hex digits parted by spaces, so a wrong field shows up in the failure
// message. The buffer holds a space, two digits and the terminating zero.
std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", p[i]);
    out += b;
  }
  return out;
}

// The field offsets that the README and doc/vorl.magic describe, in both versions.
TEST(FrameRecords, FieldsAtTheirOffsets) {
  StreamHeader two = Header(0x00400000, 0x0123, 0x0000000100000000);
  two.OriginalLength = 0x0000000200000003;
  two.OptionSets = {{0x20, 0x100, 0, false}, {0x10000, 0x10000, 0x10, true}};
  Bytes h = SerializeStreamHeader(two);
  ASSERT_EQ(h.size(), 64u);
  EXPECT_EQ(Hex(h.data(), 60),
            "ab 76 62 df 0d 0a 1a 0a 02 01 00 00 00 00 40 00 23 01 02 00 00 00 00 00 01 00 00 00 "
            "03 00 00 00 02 00 00 00 "
            "20 00 00 00 00 01 00 00 00 00 00 00 "
            "00 00 01 00 00 00 01 00 10 00 01 00");
  EXPECT_EQ(h[60] | h[61] << 8 | h[62] << 16 | uint32_t{h[63]} << 24, RecordChecksum(h.data(), 60));
  StreamHeader one = Header(0x00400000, 0x0123, 0x0000000100000000);
  one.Version = FormatVersion1;
  h = SerializeStreamHeader(one);
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(Hex(h.data(), 28), "ab 76 62 df 0d 0a 1a 0a 01 01 00 00 00 00 40 00 23 01 00 00 00 00 00 00 01 00 00 00");
  EXPECT_EQ(h[28] | h[29] << 8 | h[30] << 16 | uint32_t{h[31]} << 24, RecordChecksum(h.data(), 28));

  uint8_t r[RecordSize];
  BlockRecord fields{2, 0x04030201, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  fields.OptionSetIndex = 1;
  fields.Filter = 2;
  SerializeBlockRecord(fields, r);
  EXPECT_EQ(Hex(r, 60),
            "02 01 02 00 01 02 03 04 11 00 00 00 00 00 00 00 22 00 00 00 00 00 00 00 33 00 00 00 00 00 00 00 "
            "44 00 00 00 50 05 00 00 00 00 00 00 55 00 00 00 00 00 00 00 66 00 00 00 00 00 00 00");
  EXPECT_EQ(r[60] | r[61] << 8 | r[62] << 16 | uint32_t{r[63]} << 24, RecordChecksum(r, 60));
  fields.Version = FormatVersion1;
  fields.OptionSetIndex = 0;
  fields.Filter = 0;
  SerializeBlockRecord(fields, r);
  EXPECT_EQ(Hex(r, 52),
            "02 00 00 00 01 02 03 04 11 00 00 00 00 00 00 00 22 00 00 00 00 00 00 00 33 00 00 00 00 00 00 00 "
            "44 00 00 00 55 00 00 00 00 00 00 00 66 00 00 00 00 00 00 00");

  uint8_t f[FooterSize];
  SerializeFooter({0x1C, 0x70}, f);
  EXPECT_EQ(Hex(f, 16), "1c 00 00 00 00 00 00 00 70 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(f + 20, 4), "df 62 76 ab");
}

// A decoder meets a block's original bytes piece by piece, so cutting the input must not change
// the sum. The cuts at 0 and at the full length make one of the pieces empty.
TEST(FrameRecords, ChecksumOfPiecesEqualsChecksumOfWhole) {
  std::string text = "a block's original bytes arrive as literal runs and copies";
  ChecksumStream s;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, text.size()}) {
    // One stream object serves all cuts; without the reset each sum would go on from the bytes of
    // the cut before.
    s.Reset();
    s.Add(text.data(), cut);
    s.Add(text.data() + cut, text.size() - cut);
    EXPECT_EQ(s.Value(), Checksum64(text.data(), text.size())) << cut;
  }
  // A record's checksum is the low 32 bits of the 64-bit one, not a hash of its own.
  EXPECT_EQ(RecordChecksum(text.data(), text.size()), static_cast<uint32_t>(Checksum64(text.data(), text.size())));
}

// One field of a stream header overwritten in its byte form, which also reaches values that the
// StreamHeader built by Header() would not hold, such as reserved bytes.
struct HeaderFieldCase {
  const char* Name;
  size_t Offset;
  std::vector<uint8_t> Value;  // little-endian bytes written there
  const char* Message;         // empty: accepted
};

TEST(FrameRecords, StreamHeaderFieldsChecked) {
  const HeaderFieldCase cases[] = {
      {"version 3", 8, {3}, "version 3 is not supported"},
      {"version 0", 8, {0}, "version 0 is not supported"},
      {"checksum kind 0", 9, {0}, "checksum kind 0 is not supported"},
      {"checksum kind 2", 9, {2}, "checksum kind 2 is not supported"},
      {"a flag", 10, {0, 0x80}, "reserved flags 32768 are set"},
      {"block size 0", 12, {0, 0, 0, 0}, "block size 0 is out of range"},
      {"block size 2^31", 12, {0, 0, 0, 0x80}, "block size 2147483648 is out of range"},
      {"block size 1", 12, {1, 0, 0, 0}, ""},
      {"block size 2^31-1", 12, {0xFF, 0xFF, 0xFF, 0x7F}, ""},
      {"MemLimitMb 11", 16, {11, 0}, "MemLimitMb 11 is out of range (12..2047)"},
      {"MemLimitMb 2048", 16, {0, 8}, "MemLimitMb 2048 is out of range"},
      {"MemLimitMb 12", 16, {12, 0}, ""},
      {"MemLimitMb 2047", 16, {0xFF, 7}, ""},
      {"no option set", 18, {0, 0}, "option set count 0 is out of range (1..16)"},
      {"17 option sets", 18, {17, 0}, "option set count 17 is out of range (1..16)"},
      {"two option sets in the room of one", 18, {2, 0}, "size 52 differs from its 64 bytes"},
      {"window 2^40", 20, {0, 0, 0, 0, 0, 1, 0, 0}, ""},
      {"window past 2^40", 20, {1, 0, 0, 0, 0, 1, 0, 0}, "window 1099511627777 is out of range"},
      {"window 2^64-1",
       20,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "window 18446744073709551615 is out of range"},
      {"any original length", 28, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
      {"MaxOrder1 65536", 36, {0, 0, 1, 0}, "option set 0 has MaxOrder2 below MaxOrder1"},
      {"MaxOrder1 65537", 36, {1, 0, 1, 0}, "option set 0 has an order above 65536"},
      {"MaxOrder2 65537", 40, {1, 0, 1, 0}, "option set 0 has an order above 65536"},
      {"sMaxOrder1 1", 44, {1, 0}, "option set 0 has sMaxOrder1 1 (0 or 2..32)"},
      {"sMaxOrder1 33", 44, {33, 0}, "option set 0 has sMaxOrder1 33"},
      {"sMaxOrder1 with path compression",
       44,
       {8, 0},
       "option set 0 has fixedly distant contexts with path compression"},
      {"no path compression", 46, {1}, ""},
      {"an option flag", 46, {2}, "option set 0 has reserved bits set"},
      {"an option set's reserved byte", 47, {1}, "option set 0 has reserved bits set"},
  };
  for (const HeaderFieldCase& c : cases) {
    Bytes h = SerializeStreamHeader(Header(4096, 100, 0));
    std::memcpy(h.data() + c.Offset, c.Value.data(), c.Value.size());
    Reseal(h.data(), h.size() - 4);
    StreamHeader parsed;
    FrameStatus s = ParseHeaderBytes(h, 64, parsed);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
    } else {
      ExpectFault(s, FramePart::StreamHeader, 0, 0, c.Name);
      EXPECT_NE(s.Message.find(std::string("stream header at packed offset 64: ") + c.Message), std::string::npos)
          << c.Name << s.Message;
    }
  }

  // Version 1's header, whole in 32 bytes, has reserved bytes where version 2 counts its option sets.
  StreamHeader first = Header(4096, 100, 0);
  first.Version = FormatVersion1;
  Bytes h = SerializeStreamHeader(first);
  h[19] = 1;
  Reseal(h.data(), h.size() - 4);
  StreamHeader parsed;
  EXPECT_NE(ParseHeaderBytes(h, 0, parsed).Message.find("reserved bytes are not 0"), std::string::npos);
}

struct RecordCase {
  const char* Name;
  BlockRecord Record;
  const char* Message;  // empty: accepted
};

// What a block record may hold alone, and in a stream of block size 100 with
// a window (or without one, for the cases that say so).
TEST(FrameRecords, BlockRecordFieldsChecked) {
  const RecordCase alone[] = {
      {"plain", {1, 5, 0, 5, 23, 0, 0, 0}, ""},
      {"with copies", {2, 5, 0, 9, 23, 2, 0, 0}, ""},
      {"only copies", {2, 0, 0, 9, 17, 2, 0, 0}, ""},
      {"kind 1 with copies", {1, 5, 0, 9, 23, 2, 0, 0}, "block without copies lists 2 copies"},
      {"kind 1 with more original bytes", {1, 5, 0, 6, 23, 0, 0, 0}, "original length 6 and literal length 5"},
      {"kind 2 without copies", {2, 5, 0, 9, 23, 0, 0, 0}, "block with copies lists none"},
      {"kind 2, too short for its copies", {2, 5, 0, 6, 23, 2, 0, 0}, "cannot hold 5 literal bytes and 2 copies"},
      {"kind 2, shorter than its literals", {2, 5, 0, 4, 23, 1, 0, 0}, "cannot hold 5 literal bytes"},
      {"empty", {1, 0, 0, 0, 17, 0, 0, 0}, "block is empty"},
      {"payload past 2^62", {1, 5, 0, 5, (uint64_t{1} << 62) + 1, 0, 0, 0}, "is out of range"},
  };
  for (const RecordCase& c : alone) {
    uint8_t bytes[RecordSize];
    SerializeBlockRecord(c.Record, bytes);
    BlockRecord parsed;
    FrameStatus s = ParseBlockRecord(bytes, FormatVersion, {1, 4, 77}, parsed);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
    } else {
      ExpectFault(s, FramePart::Block, 1, 4, c.Name);
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Name << s.Message;
    }
  }

  // Version 2 names the filter in byte 2 and the copy list's coding in byte
  // 3, and states the copy list's length, which must fit its coding and
  // count (2 copies: 40 bytes fixed, 6 to 32 compact); version 1 keeps bytes
  // 1 to 3 reserved.
  struct ByteCase {
    uint8_t Kind, Filter, Coding;
    uint64_t ListLength;
    const char* Message;
  };
  const ByteCase bytes2and3[] = {
      {1, 1, 0, 0, ""},
      {1, 2, 0, 0, ""},
      {1, 3, 0, 0, ""},
      {1, 4, 0, 0, "unknown filter 4"},
      {2, 3, 1, 6, ""},
      {1, 0, 1, 0, "block without copies names copy list coding 1"},
      {2, 0, 2, 40, "unknown copy list coding 2"},
      {2, 0, 0, 40, ""},
      {2, 0, 0, 41, "copy list length 41 is not that of 2 copies"},
      {2, 0, 1, 6, ""},
      {2, 0, 1, 32, ""},
      {2, 0, 1, 5, "copy list length 5 is not that of 2 copies"},
      {2, 0, 1, 33, "copy list length 33 is not that of 2 copies"},
  };
  for (const ByteCase& c : bytes2and3) {
    uint8_t bytes[RecordSize];
    SerializeBlockRecord({c.Kind, 5, 0, 9, 23, c.Kind == 2 ? 2u : 0u, 0, 0}, bytes);
    bytes[2] = c.Filter;
    bytes[3] = c.Coding;
    for (int i = 0; i < 8; i++) bytes[36 + i] = static_cast<uint8_t>(c.ListLength >> (8 * i));
    if (c.Kind == 1) bytes[16] = 5;  // original length: the literal bytes alone
    Reseal(bytes, RecordSize - 4);
    BlockRecord parsed;
    FrameStatus s = ParseBlockRecord(bytes, FormatVersion, {}, parsed);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << s.Message;
      EXPECT_EQ(parsed.Filter, c.Filter);
      EXPECT_EQ(parsed.CopyCoding, c.Coding);
      EXPECT_EQ(CopyListLength(parsed), c.ListLength);
    } else {
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Message << ": " << s.Message;
    }
  }
  BlockRecord parsed;
  BlockRecord withSet{1, 5, 0, 5, 23, 0, 0, 0, FormatVersion1};
  withSet.OptionSetIndex = 1;
  uint8_t first[RecordSize];
  SerializeBlockRecord(withSet, first);
  first[1] = 1;
  Reseal(first, 52);
  EXPECT_NE(ParseBlockRecord(first, FormatVersion1, {}, parsed).Message.find("reserved bytes are not 0"),
            std::string::npos);

  const RecordCase inStream[] = {
      {"at its place", {1, 100, 4, 100, 23, 0, 0, 0}, ""},
      {"elsewhere", {1, 5, 5, 5, 23, 0, 0, 0}, "record holds block 5"},
      {"past the block size", {1, 101, 4, 101, 23, 0, 0, 0}, "literal length 101 exceeds the block size 100"},
      {"8 block sizes", {2, 100, 4, 800, 23, 1, 0, 0}, ""},
      {"past 8 block sizes", {2, 100, 4, 801, 23, 1, 0, 0}, "original length 801 exceeds 8 block sizes"},
      {"payload of 0 bytes", {2, 0, 4, 3, 17, 1, 0, 0}, ""},
      {"payload of 0 bytes, too long", {2, 0, 4, 3, 18, 1, 0, 0}, "payload length 18 cannot hold 0 literal bytes"},
      {"payload of 1 byte", {1, 1, 4, 1, 18, 0, 0, 0}, ""},
      {"payload of 1 byte, too short", {1, 1, 4, 1, 17, 0, 0, 0}, "payload length 17 cannot hold 1 literal bytes"},
      {"payload of 1 byte, too long", {1, 1, 4, 1, 19, 0, 0, 0}, "payload length 19"},
      {"payload of 2 bytes", {1, 2, 4, 2, 23, 0, 0, 0}, ""},
      {"payload of 2 bytes, too short", {1, 2, 4, 2, 22, 0, 0, 0}, "payload length 22 cannot hold 2 literal bytes"},
  };
  for (const RecordCase& c : inStream) {
    FrameStatus s = CheckBlockRecord(c.Record, Header(100, 40, 64), {0, 4, 1000});
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
    } else {
      ExpectFault(s, FramePart::Block, 0, 4, c.Name);
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Name << s.Message;
    }
  }
  // A stored block's payload is its literal bytes, whatever a model could hold.
  const RecordCase stored[] = {
      {"stored", {3, 100, 4, 100, 100, 0, 0, 0}, ""},
      {"stored, empty", {3, 0, 4, 0, 0, 0, 0, 0}, "block is empty"},
      {"stored with copies", {4, 50, 4, 60, 50, 2, 0, 0}, ""},
      {"stored, payload shorter", {3, 100, 4, 100, 99, 0, 0, 0}, "stored payload length 99 differs from its 100"},
      {"stored, payload longer", {3, 100, 4, 100, 123, 0, 0, 0}, "stored payload length 123"},
      {"stored kind 3 with copies", {3, 50, 4, 60, 50, 2, 0, 0}, "block without copies lists 2 copies"},
  };
  for (const RecordCase& c : stored) {
    uint8_t bytes[RecordSize];
    SerializeBlockRecord(c.Record, bytes);
    BlockRecord read;
    FrameStatus s = ParseBlockRecord(bytes, FormatVersion, {0, 4, 1000}, read);
    if (s.Ok()) s = CheckBlockRecord(read, Header(100, 12, 64), {0, 4, 1000});
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
    } else {
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Name << s.Message;
    }
  }
  BlockRecord storedWithFilter{3, 5, 0, 5, 5, 0, 0, 0};
  storedWithFilter.Filter = 1;
  uint8_t filteredBytes[RecordSize];
  SerializeBlockRecord(storedWithFilter, filteredBytes);
  BlockRecord filteredParsed;
  EXPECT_NE(
      ParseBlockRecord(filteredBytes, FormatVersion, {}, filteredParsed).Message.find("stored block names filter 1"),
      std::string::npos);
  BlockRecord storedWithSet{3, 5, 0, 5, 5, 0, 0, 0};
  storedWithSet.OptionSetIndex = 1;
  uint8_t storedBytes[RecordSize];
  SerializeBlockRecord(storedWithSet, storedBytes);
  BlockRecord storedParsed;
  EXPECT_NE(
      ParseBlockRecord(storedBytes, FormatVersion, {}, storedParsed).Message.find("stored block names option set 1"),
      std::string::npos);

  FrameStatus noWindow = CheckBlockRecord({2, 5, 4, 9, 23, 2, 0, 0}, Header(100, 40, 0), {0, 4, 1000});
  EXPECT_NE(noWindow.Message.find("copies in a stream without a window"), std::string::npos) << noWindow.Message;

  // Version 2: the record's option set is one of its stream's, whose model
  // holds its literal bytes within the stream's memory limit.
  BlockRecord second{1, 100, 4, 100, 23, 0, 0, 0};
  second.OptionSetIndex = 1;
  FrameStatus noSet = CheckBlockRecord(second, Header(100, 40, 64), {0, 4, 1000});
  EXPECT_NE(noSet.Message.find("record names option set 1 of the stream's 1"), std::string::npos) << noSet.Message;
  const uint32_t big = 20u << 20;
  FrameStatus tooBig = CheckBlockRecord({1, big, 4, big, 23, 0, 0, 0}, Header(big, 40, 64), {0, 4, 1000});
  EXPECT_NE(tooBig.Message.find("its 20971520 literal bytes do not fit a model's memory limit of 40 MiB"),
            std::string::npos)
      << tooBig.Message;
  EXPECT_TRUE(CheckBlockRecord({1, big, 4, big, 23, 0, 0, 0}, Header(big, 48, 64), {0, 4, 1000}).Ok());
}

// Kinds that do not exist yet are refused, though their records are sound;
// so are stored blocks in version 1, which knew none.
TEST(FrameRecords, UnknownKindRefused) {
  for (uint8_t kind : {3, 4, 5, 6}) {
    uint8_t bytes[RecordSize];
    BlockRecord r{kind, 5, 0, 5, 5, 0, 0, 0, FormatVersion1};
    SerializeBlockRecord(r, bytes);
    BlockRecord parsed;
    EXPECT_EQ(ParseBlockRecord(bytes, FormatVersion1, {0, 2, 30}, parsed).Message,
              "\nWrong data: block 2 at original offset 30: unknown block kind " + std::to_string(kind) + ".");
  }
  for (uint8_t kind : {0, 7, 0x80, 0xFE}) {
    uint8_t bytes[RecordSize];
    SerializeBlockRecord({kind, 5, 0, 5, 23, 0, 0, 0}, bytes);
    BlockRecord parsed;
    FrameStatus s = ParseBlockRecord(bytes, FormatVersion, {0, 2, 30}, parsed);
    ExpectFault(s, FramePart::Block, 0, 2, "kind " + std::to_string(kind));
    EXPECT_EQ(s.Message,
              "\nWrong data: block 2 at original offset 30: unknown block kind " + std::to_string(kind) + ".");

    // In a stream: block 1 of stream A takes the unknown kind.
    Packed p = Streams({{HeaderA, BlocksA}});
    uint8_t* record = p.Data.data() + p.BlockSpans[1].first;
    record[0] = kind;
    Reseal(record, RecordSize - 4);
    s = ValidateInOrder(p.Data).Status;
    ExpectFault(s, FramePart::Block, 0, 1, "stream, kind " + std::to_string(kind));
    EXPECT_NE(s.Message.find("unknown block kind"), std::string::npos) << s.Message;
    std::vector<StreamInfo> streams;
    ExpectFault(List(p.Data, streams), FramePart::Block, 0, 1, "listing, kind " + std::to_string(kind));
  }
}

// ---- Whole streams ---------------------------------------------------------

TEST(FrameStreams, SequentialAndRandomAccessAgree) {
  // Stream A, an empty stream (an empty input), stream B.
  Packed p = Streams({{HeaderA, BlocksA}, {HeaderB, {}}, {HeaderB, BlocksB}});
  Validated v = ValidateInOrder(p.Data);
  ASSERT_TRUE(v.Status.Ok()) << Describe(v.Status);
  std::vector<StreamInfo> streams;
  FrameStatus s = List(p.Data, streams);
  ASSERT_TRUE(s.Ok()) << Describe(s);

  ASSERT_EQ(streams.size(), 3u);
  const uint64_t lengthA = 10 + 15 + 1, lengthB = 3 + 20;
  const uint64_t expectedOriginal[] = {0, lengthA, lengthA}, expectedLength[] = {lengthA, 0, lengthB};
  std::vector<BlockInfo> listed;
  uint64_t packedOffset = 0;
  for (size_t i = 0; i < streams.size(); i++) {
    EXPECT_EQ(streams[i].PackedOffset, packedOffset);
    EXPECT_EQ(streams[i].OriginalOffset, expectedOriginal[i]);
    EXPECT_EQ(streams[i].OriginalLength, expectedLength[i]);
    packedOffset += streams[i].PackedSize;
    listed.insert(listed.end(), streams[i].Blocks.begin(), streams[i].Blocks.end());
  }
  EXPECT_EQ(packedOffset, p.Data.size());
  EXPECT_EQ(streams[0].Header.Window, 4096u);
  EXPECT_EQ(streams[2].Header.BlockSize, 32u);
  EXPECT_EQ(streams[2].Header.MemLimitMb, 40u);

  ASSERT_EQ(v.Blocks.size(), 5u);
  ASSERT_EQ(listed.size(), 5u);
  for (size_t i = 0; i < listed.size(); i++) ExpectSameBlock(listed[i], v.Blocks[i]);
  EXPECT_EQ(v.Blocks[1].Record.Kind, KindModelBlockWithCopies);
  EXPECT_EQ(v.Blocks[1].Record.OriginalLength, 15u);
  EXPECT_EQ(v.Blocks[4].Place.Stream, 2u);
  EXPECT_EQ(v.Blocks[4].Place.Index, 1u);
  EXPECT_EQ(v.Blocks[4].Place.OriginalOffset, lengthA + 3);
  EXPECT_EQ(v.Blocks[4].OffsetInStream, 3u);
  EXPECT_EQ(v.Blocks[3].PackedOffset, p.BlockSpans[3].first);

  // Block 1's body as the random-access reader reads it.
  std::vector<uint8_t> body;
  std::vector<CopyEntry> copies;
  s = ReadBlockBody(FileOf(p.Data), streams[0].Header, NoLimit, streams[0].Blocks[1], body, copies);
  ASSERT_TRUE(s.Ok()) << Describe(s);
  EXPECT_EQ(body, Bytes(p.Data.begin() + p.BlockSpans[1].first + RecordSize, p.Data.begin() + p.BlockSpans[1].second));
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].Source, 2u);
  EXPECT_EQ(v.Copies[1].size(), 2u);

  // Where copy sources lie.
  const std::pair<uint64_t, size_t> finds[] = {{0, 0}, {9, 0}, {10, 1}, {24, 1}, {25, 2}, {26, 3}, {1000, 3}};
  for (auto [offset, block] : finds) EXPECT_EQ(FindBlock(streams[0], offset), block) << offset;
  EXPECT_EQ(FindBlock(streams[1], 0), 0u);
}

TEST(FrameStreams, MessagesNameStreamBlockAndOriginalOffset) {
  Packed p = Streams({{HeaderA, BlocksA}, {HeaderB, BlocksB}});
  Bytes data = p.Data;
  // A span ends with the payload, so the byte before its end is the payload's last. The message
  // leaves out the stream when it is stream 0 and names it otherwise.
  data[p.BlockSpans[1].second - 1] ^= 1;  // block 1's payload
  EXPECT_EQ(ValidateInOrder(data).Status.Message,
            "\nWrong data: block 1 at original offset 10: packed checksum does not match.");
  data = p.Data;
  data[p.BlockSpans[4].second - 1] ^= 1;  // stream 1, block 1
  EXPECT_EQ(ValidateInOrder(data).Status.Message,
            "\nWrong data: stream 1, block 1 at original offset 29: packed checksum does not match.");

  // The original checksum, which the decoder checks once it has the bytes.
  Validated v = ValidateInOrder(p.Data);
  ASSERT_EQ(v.Blocks.size(), 5u);
  // CheckOriginal only compares the checksum it is handed with the one in the record. Computing it
  // from the decoded bytes is the caller's part.
  EXPECT_TRUE(CheckOriginal(v.Blocks[4], v.Blocks[4].Record.OriginalChecksum).Ok());
  EXPECT_EQ(CheckOriginal(v.Blocks[4], 0).Message,
            "\nWrong data: stream 1, block 1 at original offset 29: original checksum does not match.");
}

// Any changed byte, in two concatenated streams, is refused at its place: by
// the validator in order, and by the random-access reader either in its
// listing or, for a block's copy list and payload, when it reads that block.
TEST(FrameStreams, EveryChangedByteIsDetectedAtItsPlace) {
  Packed p = Streams({{HeaderA, BlocksA}, {HeaderB, BlocksB}});
  for (uint8_t mask : {0x01, 0x80}) {
    for (uint64_t i = 0; i < p.Data.size(); i++) {
      Bytes data = p.Data;
      data[i] ^= mask;
      const Region& r = p.At(i);
      std::string where = "byte " + std::to_string(i) + " mask " + std::to_string(mask);
      FrameStatus s = ValidateInOrder(data).Status;
      switch (r.What) {
        case Area::Header:
          ExpectFault(s, FramePart::StreamHeader, r.Stream, 0, where);
          break;
        case Area::Magic:
          ExpectFault(s, FramePart::AfterStream, r.Stream, 0, where);
          break;
        case Area::RecordHead:
        case Area::RecordRest:
        case Area::Body:
        case Area::EndKind:
          ExpectFault(s, FramePart::Block, r.Stream, r.Block, where);
          break;
        case Area::EndRest:
          ExpectFault(s, FramePart::EndRecord, r.Stream, 0, where);
          break;
        case Area::Footer:
          ExpectFault(s, FramePart::Footer, r.Stream, 0, where);
          break;
      }

      std::vector<StreamInfo> streams;
      FrameStatus listed = List(data, streams);
      if (r.What != Area::Body) {
        EXPECT_EQ(listed.Status, WrongDataStatus) << where << Describe(listed);
        if (r.What == Area::RecordHead || r.What == Area::RecordRest)
          ExpectFault(listed, FramePart::Block, r.Stream, r.Block, where + " listing");
        continue;
      }
      ASSERT_TRUE(listed.Ok()) << where << Describe(listed);
      const StreamInfo& stream = streams[r.Stream];
      std::vector<uint8_t> body;
      std::vector<CopyEntry> copies;
      FrameStatus read = ReadBlockBody(FileOf(data), stream.Header, NoLimit, stream.Blocks[r.Block], body, copies);
      ExpectFault(read, FramePart::Block, r.Stream, r.Block, where + " reading the block");
      EXPECT_NE(read.Message.find("packed checksum does not match"), std::string::npos) << where << read.Message;
    }
  }
}

// A file cut short anywhere is refused, at the part where it stops; so is a
// stream followed by bytes that are not a whole stream. A file that ends right
// after a stream is whole.
TEST(FrameStreams, TruncationAndTrailingBytes) {
  Packed one = Streams({{HeaderA, BlocksA}});
  for (uint64_t n = 0; n < one.Data.size(); n++) {
    Bytes cut(one.Data.begin(), one.Data.begin() + n);
    const Region& r = one.At(n);
    std::string where = "cut at " + std::to_string(n);
    FrameStatus s = ValidateInOrder(cut).Status;
    switch (r.What) {
      case Area::Header:
        ExpectFault(s, FramePart::StreamHeader, 0, 0, where);
        break;
      case Area::RecordHead:
      case Area::EndKind:
        ExpectFault(s, FramePart::Record, 0, r.Block, where);
        break;
      case Area::RecordRest:
      case Area::Body:
        ExpectFault(s, FramePart::Block, 0, r.Block, where);
        break;
      case Area::EndRest:
        // The first bytes of the end record are still a record's head.
        ExpectFault(s, n - r.Begin + 1 < RecordHeadSize ? FramePart::Record : FramePart::EndRecord, 0, BlocksA.size(),
                    where);
        break;
      case Area::Footer:
        ExpectFault(s, FramePart::Footer, 0, 0, where);
        break;
      case Area::Magic:
        FAIL() << where;
    }
    EXPECT_NE(s.Message.find("packed file is truncated"), std::string::npos) << where << s.Message;
    std::vector<StreamInfo> streams;
    EXPECT_EQ(List(cut, streams).Status, WrongDataStatus) << where;
  }

  Packed two = Streams({{HeaderA, BlocksA}, {HeaderB, BlocksB}});
  const uint64_t first = one.Data.size();
  for (uint64_t n = first; n <= two.Data.size(); n++) {
    Bytes cut(two.Data.begin(), two.Data.begin() + n);
    bool whole = n == first || n == two.Data.size();
    std::vector<StreamInfo> streams;
    EXPECT_EQ(ValidateInOrder(cut).Status.Ok(), whole) << n;
    EXPECT_EQ(List(cut, streams).Ok(), whole) << n;
    if (whole) {
      EXPECT_EQ(streams.size(), n == first ? 1u : 2u);
    }
  }

  struct Trailing {
    const char* Name;
    Bytes Tail;
    FramePart Part;
  };
  const Trailing tails[] = {
      {"one zero byte", {0}, FramePart::AfterStream},
      {"a text line", Bytes(std::begin("junk\n"), std::end("junk\n") - 1), FramePart::AfterStream},
      {"the magic's start", Bytes(StreamMagic, StreamMagic + 3), FramePart::StreamHeader},
      {"a header's worth of zeros", Bytes(StreamHeadSize, 0), FramePart::AfterStream},
      {"a second footer", Bytes(one.Data.end() - FooterSize, one.Data.end()), FramePart::AfterStream},
  };
  for (const Trailing& t : tails) {
    Bytes data = one.Data;
    data.insert(data.end(), t.Tail.begin(), t.Tail.end());
    ExpectFault(ValidateInOrder(data).Status, t.Part, 0, 0, t.Name);
    std::vector<StreamInfo> streams;
    EXPECT_EQ(List(data, streams).Status, WrongDataStatus) << t.Name;
  }
}

// Puts a one-stream file together again with its blocks in the given order, where a block may be
// missing or appear twice. Header, end record and footer stay as they were, and each block keeps
// its record, so every checksum is still sound.
Bytes Splice(const Packed& p, const std::vector<size_t>& order) {
  const uint64_t firstBlock = p.BlockSpans.front().first, endRecord = p.BlockSpans.back().second;
  Bytes out(p.Data.begin(), p.Data.begin() + firstBlock);
  for (size_t b : order)
    out.insert(out.end(), p.Data.begin() + p.BlockSpans[b].first, p.Data.begin() + p.BlockSpans[b].second);
  out.insert(out.end(), p.Data.begin() + endRecord, p.Data.end());
  return out;
}

TEST(FrameStreams, BlocksReorderedDroppedOrRepeated) {
  Packed p = Streams({{HeaderB, BlocksC}});
  struct Case {
    const char* Name;
    std::vector<size_t> Order;
    FramePart Part;
    uint64_t Block;
  };
  // Only the numbers give these files away. In the order 0, 2, 1, 3 the slot 1 holds a record with
  // index 2, so the fault is at block 1. Dropping the last block leaves all indexes right, and it
  // is the end record, still listing four blocks, that disagrees.
  const Case cases[] = {
      {"1 and 2 swapped", {0, 2, 1, 3}, FramePart::Block, 1},
      {"first and last swapped", {3, 1, 2, 0}, FramePart::Block, 0},
      {"block 1 dropped", {0, 2, 3}, FramePart::Block, 1},
      {"last block dropped", {0, 1, 2}, FramePart::EndRecord, 0},
      {"block 2 repeated", {0, 1, 2, 2, 3}, FramePart::Block, 3},
      {"last block repeated", {0, 1, 2, 3, 3}, FramePart::Block, 4},
  };
  for (const Case& c : cases) {
    Bytes data = Splice(p, c.Order);
    FrameStatus s = ValidateInOrder(data).Status;
    ExpectFault(s, c.Part, 0, c.Block, c.Name);
    std::vector<StreamInfo> streams;
    EXPECT_EQ(List(data, streams).Status, WrongDataStatus) << c.Name;
  }
}

// End records and footers whose own checksums are sound but whose figures
// disagree with the blocks.
TEST(FrameStreams, IndexThatDisagreesWithTheBlocks) {
  Packed p = Streams({{HeaderB, BlocksC}});
  // One false figure in the index, with the fault each reader must report for it.
  struct Case {
    const char* Name;
    std::function<void(EndRecord&, StreamFooter&)> Change;
    FramePart SequentialPart;
    FramePart ListingPart;  // None: any fault
    int64_t Block;          // of the index entry at fault; -1: none
  };
  // Several changes are balanced so that a check of sums would miss them: the first raises the
  // total along with the entry, the second moves 4 packed bytes from one block to another. Only
  // comparing each entry with its block finds these, and the first entry that differs is named.
  const Case cases[] = {
      {"an original length", [](EndRecord& e, StreamFooter&) { e.Entries[1].OriginalLength++, e.TotalLength++; },
       FramePart::EndRecord, FramePart::EndRecord, 1},
      {"packed sizes moved between blocks",
       [](EndRecord& e, StreamFooter&) { e.Entries[2].PackedSize += 4, e.Entries[3].PackedSize -= 4; },
       FramePart::EndRecord, FramePart::EndRecord, 2},
      {"the total length", [](EndRecord& e, StreamFooter&) { e.TotalLength--; }, FramePart::EndRecord,
       FramePart::EndRecord, -1},
      {"original lengths moved between blocks",
       [](EndRecord& e, StreamFooter&) { e.Entries[0].OriginalLength++, e.Entries[3].OriginalLength--; },
       FramePart::EndRecord, FramePart::EndRecord, 0},
      {"the footer's stream size", [](EndRecord&, StreamFooter& f) { f.PackedSize -= 4; }, FramePart::Footer,
       FramePart::None, -1},
      {"the footer's end record size", [](EndRecord&, StreamFooter& f) { f.EndRecordSize += 16; }, FramePart::Footer,
       FramePart::None, -1},
  };
  for (const Case& c : cases) {
    Bytes data = p.Data;
    RewriteTail(data, c.Change);
    FrameStatus s = ValidateInOrder(data).Status;
    ExpectFault(s, c.SequentialPart, 0, 0, c.Name);
    if (c.Block >= 0) {
      // ExpectFault does not compare the block for an end record, so the index entry at fault is
      // checked here.
      EXPECT_EQ(s.Block, static_cast<uint64_t>(c.Block)) << c.Name;
    }
    std::vector<StreamInfo> streams;
    FrameStatus listed = List(data, streams);
    EXPECT_EQ(listed.Status, WrongDataStatus) << c.Name;
    if (c.ListingPart != FramePart::None) {
      EXPECT_EQ(listed.Part, c.ListingPart) << c.Name << Describe(listed);
    }
    if (c.Block >= 0) {
      EXPECT_EQ(listed.Block, static_cast<uint64_t>(c.Block)) << c.Name;
    }
  }
}

// ---- Copies ----------------------------------------------------------------

TEST(FrameCopies, CopyListChecked) {
  // A block at stream offset 1000 with 100 literal bytes, in a window of 500.
  BlockInfo b;
  b.Place = {0, 7, 5000};
  b.OffsetInStream = 1000;
  b.Record = {KindModelBlockWithCopies, 100, 7, 0, 23, 0, 0, 0};
  struct Case {
    const char* Name;
    std::vector<CopyEntry> Copies;
    uint64_t Copied;      // the block's original bytes beyond its literal bytes
    const char* Message;  // empty: accepted
  };
  const Case cases[] = {
      {"right before it", {{0, 10, 990}}, 10, ""},
      {"at the window's edge", {{0, 10, 500}}, 10, ""},
      {"one byte beyond the window", {{0, 10, 499}}, 10, "copy 0 to stream offset 1000 reaches back 501 bytes"},
      {"overlapping its destination", {{0, 10, 995}}, 10, "copy 0 to stream offset 1000 overlaps its source 995"},
      {"at its destination", {{0, 10, 1000}}, 10, "has its source 1000 not before it"},
      {"after its destination", {{0, 10, 1500}}, 10, "has its source 1500 not before it"},
      {"before the stream's start", {{0, 10, UINT64_MAX - 4}}, 10, "not before it"},
      {"later copies shifted by earlier ones", {{0, 10, 600}, {50, 1, 1059}}, 11, ""},
      {"... and overlapping then", {{0, 10, 600}, {50, 6, 1055}}, 16, "copy 1 to stream offset 1060 overlaps"},
      {"tied positions", {{40, 3, 900}, {40, 4, 1030}}, 7, ""},
      {"out of order", {{50, 5, 900}, {10, 5, 900}}, 10, "copy 1 is out of order"},
      {"after the last literal byte", {{100, 10, 900}}, 10, ""},
      {"past the literal bytes", {{101, 10, 900}}, 10, "copy 0 stands past the block's 100 literal bytes"},
      {"empty", {{0, 0, 900}, {0, 10, 900}}, 10, "copy 0 is empty"},
      {"more than the block holds", {{0, 11, 900}}, 10, "copies hold more than the block's 10 copied bytes"},
      {"less than the block holds", {{0, 9, 900}}, 10, "copies hold 9 bytes, the block 10 beyond its literal bytes"},
      {"from its own literal bytes", {{0, 10, 600}, {50, 5, 1012}}, 15, ""},
      {"from bytes its earlier copy restores",
       {{0, 10, 600}, {50, 5, 1005}},
       15,
       "copy 1 has its source at stream offset 1005 in bytes that block 7 copies"},
      {"reaching into them",
       {{10, 10, 600}, {50, 5, 1008}},
       15,
       "copy 1 has its source at stream offset 1010 in bytes that block 7 copies"},
  };
  for (const Case& c : cases) {
    b.Record.OriginalLength = 100 + c.Copied;
    FrameStatus s = CheckCopyList(c.Copies, b, 500);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
    } else {
      ExpectFault(s, FramePart::Block, 0, 7, c.Name);
      EXPECT_EQ(s.Message.rfind("\nWrong data: block 7 at original offset 5000: ", 0), 0u) << c.Name << s.Message;
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Name << s.Message;
    }
  }
}

// A compact list holds exactly its record's copies, each integer in its
// shortest form and within its field; its distances reach neither the copy's
// destination nor before the stream's start.
TEST(FrameCopies, CompactListsChecked) {
  BlockRecord r{KindModelBlockWithCopies, 100, 7, 120, 23, 2, 0, 0};
  r.CopyCoding = CopyCodingCompact;
  const uint64_t start = 1000;
  struct Case {
    const char* Name;
    Bytes List;
    const char* Message;  // empty: accepted
  };
  const Case cases[] = {
      {"two copies", {0, 9, 20, 5, 9, 0}, ""},
      {"a run's distance", {0, 9, 2, 5, 9, 0}, ""},
      {"cut short", {0, 9, 20, 5, 9}, "copy list ends or is malformed in copy 1"},
      {"a byte after the last copy", {0, 9, 20, 5, 9, 0, 0}, "copy list holds 1 bytes after its last copy"},
      {"a longer form than needed", {0x80, 0, 9, 20, 5, 9, 0}, "copy list ends or is malformed in copy 0"},
      {"an integer past 64 bits",
       {0, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 5, 9, 0},
       "copy list ends or is malformed in copy 0"},
      {"a distance of 0", {0, 9, 0, 5, 9, 0}, "copy 0 has a distance of 0"},
      {"a distance below 0", {0, 9, 20, 5, 9, 41}, "copy 1 has a distance of -11"},
      {"before the stream's start",
       {0, 9, 0xD2, 0x0F, 5, 9, 0},
       "copy 0 to stream offset 1000 reaches back 1001 bytes, before the stream's start"},
      {"a position past 2^32", {0x80, 0x80, 0x80, 0x80, 0x10, 9, 20, 5, 9, 0}, "copy 0 stands past 2^32 literal bytes"},
      {"longer than its block", {0, 120, 20, 5, 9, 0}, "copy 0 is longer than its block"},
      {"more than the block holds", {0, 99, 0xC8, 0x01, 0, 99, 0}, "copies hold more than the block's original bytes"},
  };
  for (const Case& c : cases) {
    r.CopyListBytes = c.List.size();
    std::vector<CopyEntry> copies;
    FrameStatus s = ParseCopyList(c.List.data(), r, start, {0, 7, 5000}, copies);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
    } else {
      ExpectFault(s, FramePart::Block, 0, 7, c.Name);
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Name << s.Message;
    }
  }
  std::vector<CopyEntry> copies;
  r.CopyListBytes = 6;
  const Bytes run = {0, 9, 2, 5, 9, 0};
  ASSERT_TRUE(ParseCopyList(run.data(), r, start, {}, copies).Ok());
  EXPECT_EQ(copies[0].Source, 999u);  // a distance of 1: a run of the byte before the block
  EXPECT_EQ(copies[1].Source, 1014u);
}

// ---- Verbatim stretches --------------------------------------------------

TEST(FrameVerbatim, StretchListsChecked) {
  BlockRecord r{KindVerbatimBlock, 100, 7, 100, 0, 0, 0, 0};
  struct Case {
    const char* Name;
    Bytes List;
    uint64_t PayloadLength;
    const char* Message;  // empty: accepted
  };
  const Case cases[] = {
      {"two stretches", {2, 10, 9, 20, 4}, 5 + 23 + 15, ""},
      {"all but one byte", {1, 0, 98}, 3 + 18 + 99, ""},
      {"to the end", {1, 90, 9}, 3 + 23 + 10, ""},
      {"a count of 0", {0}, 40, "stretch list has no sound count"},
      {"more stretches than bytes", {101, 0, 0}, 40, "stretch list has no sound count"},
      {"cut short", {2, 10, 9, 20}, 4, "stretch list ends or is malformed in verbatim stretch 1"},
      {"a longer form than needed", {2, 0x8A, 0, 9, 20, 4}, 40, "malformed in verbatim stretch 0"},
      {"touching", {2, 10, 9, 0, 4}, 40, "verbatim stretch 1 touches the one before"},
      {"past the end", {1, 95, 5}, 40, "verbatim stretch 0 passes the block's 100 literal bytes"},
      {"a gap past the end", {1, 101, 0}, 40, "verbatim stretch 0 passes the block's 100 literal bytes"},
      {"no room for the verbatim bytes", {2, 10, 9, 20, 4}, 5 + 14, "payload cannot hold the 15 verbatim bytes"},
      {"a stream too short", {2, 10, 9, 20, 4}, 5 + 22 + 15, "single stream of 22 bytes cannot hold 85 modelled"},
      {"one byte in a longer stream", {1, 0, 98}, 3 + 19 + 99, "single stream of 19 bytes cannot hold 1 modelled"},
  };
  for (const Case& c : cases) {
    r.PayloadLength = c.PayloadLength;
    Bytes payload = c.List;
    payload.resize(std::max<size_t>(payload.size(), c.PayloadLength));
    VerbatimLayout v;
    FrameStatus s = ParseVerbatimLayout(payload.data(), r, {0, 7, 5000}, v);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
      EXPECT_EQ(v.ListBytes + v.StreamBytes + v.VerbatimBytes, c.PayloadLength) << c.Name;
    } else {
      ExpectFault(s, FramePart::Block, 0, 7, c.Name);
      EXPECT_NE(s.Message.find(c.Message), std::string::npos) << c.Name << s.Message;
    }
  }
}

// The list at its extremes (a stretch at the largest block's first byte and
// one at its last), and the literal bytes split and put back.
TEST(FrameVerbatim, ListsAndBytesComeBack) {
  const std::vector<VerbatimStretch> far = {{0, 1}, {MaxBlockSize - 0x10, 0x10}};
  BlockRecord r{KindVerbatimBlock, MaxBlockSize, 0, MaxBlockSize, 0, 0, 0, 0};
  Bytes payload = CodeVerbatimList(far);
  EXPECT_EQ(payload.size(), 1u + 2 + 5 + 1);
  r.PayloadLength = payload.size() + 23 + 0x11;
  payload.resize(r.PayloadLength);
  VerbatimLayout v;
  ASSERT_TRUE(ParseVerbatimLayout(payload.data(), r, {}, v).Ok());
  ASSERT_EQ(v.Stretches.size(), 2u);
  EXPECT_EQ(v.Stretches[1].Start, MaxBlockSize - 0x10);
  EXPECT_EQ(v.Stretches[1].Length, 0x10u);
  EXPECT_EQ(v.VerbatimBytes, 0x11u);

  Bytes literal(300);
  for (size_t i = 0; i < literal.size(); i++) literal[i] = static_cast<uint8_t>(i * 7 + i / 13);
  for (const std::vector<VerbatimStretch>& stretches :
       {std::vector<VerbatimStretch>{{0, 300}}, {{0, 7}, {100, 50}, {299, 1}}, {{1, 298}}}) {
    Bytes modelled, verbatim;
    SplitVerbatim(stretches, literal.data(), 300, modelled, verbatim);
    VerbatimLayout layout;
    layout.Stretches = stretches;
    layout.VerbatimBytes = verbatim.size();
    Bytes back(300);
    std::copy(modelled.begin(), modelled.end(), back.begin() + verbatim.size());
    SpreadVerbatim(layout, verbatim.data(), back.data(), 300);
    EXPECT_TRUE(back == literal) << stretches.size();
  }
}

// A copy out of the window, in a block whose checksums are sound, stops the
// validator and the reader of that block alike.
TEST(FrameCopies, BadCopyInAStreamRefused) {
  StreamHeader narrow = HeaderA;
  narrow.Window = 20;  // block 1's second copy reaches back 21 - 2 = 19 bytes, its first 10
  Packed fits = Streams({{narrow, BlocksA}});
  EXPECT_TRUE(ValidateInOrder(fits.Data).Status.Ok());
  std::vector<BlockSpec> blocks = BlocksA;
  blocks[1].Copies[1].Source = 0;  // 21 bytes back
  blocks[1].Copies[1].Length = 4;
  Packed beyond = Streams({{narrow, blocks}});
  FrameStatus s = ValidateInOrder(beyond.Data).Status;
  ExpectFault(s, FramePart::Block, 0, 1, "in order");
  EXPECT_NE(s.Message.find("copy 1 to stream offset 21 reaches back 21 bytes, beyond the window of 20"),
            std::string::npos)
      << s.Message;
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(List(beyond.Data, streams).Ok());
  std::vector<uint8_t> body;
  std::vector<CopyEntry> copies;
  ExpectFault(ReadBlockBody(FileOf(beyond.Data), streams[0].Header, NoLimit, streams[0].Blocks[1], body, copies),
              FramePart::Block, 0, 1, "reading the block");
}

// A copy whose source lies in bytes an earlier block's copy restores is
// refused in order, as random access refuses it, with the same message.
TEST(FrameCopies, CopiesNeverChainAcrossBlocks) {
  // Block 1 copies stream bytes 0..4 to 10..14; block 3 then copies 12..13.
  std::vector<BlockSpec> blocks = {{10, {}}, {6, {{0, 5, 0}}}, {1, {}}, {4, {{2, 2, 12}}}};
  FrameStatus s = ValidateInOrder(Streams({{HeaderA, blocks}}).Data).Status;
  ExpectFault(s, FramePart::Block, 0, 3, "chained");
  EXPECT_EQ(s.Message,
            "\nWrong data: block 3 at original offset 22: copy 0 has its source at stream offset 12 in bytes that "
            "block 1 copies.");
  blocks[3].Copies[0].Source = 15;  // block 1's literal bytes
  EXPECT_TRUE(ValidateInOrder(Streams({{HeaderA, blocks}}).Data).Status.Ok());
}

// ---- The payload's header ------------------------------------------------

TEST(FramePayload, EmbeddedHeaderMustAgree) {
  struct Case {
    const char* Name;
    uint32_t Length;
    uint16_t MemLimitMb;
    uint32_t MaxOrder1;
    const char* Message;
  };
  const Case cases[] = {
      {"agrees", 6, 100, 32, ""},
      {"longer", 7, 100, 32, "payload header gives length 7, the block models 6 literal bytes"},
      {"shorter", 5, 100, 32, "payload header gives length 5"},
      {"another memory limit", 6, 99, 32, "payload header gives MemLimitMb 99, the stream 100"},
      {"another order", 6, 100, 31, "payload header's model options differ from option set 0 of the stream"},
  };
  for (const Case& c : cases) {
    Packed p = Streams({{HeaderA, BlocksA}});
    // Block 1's payload header rewritten, and its packed checksum with it.
    uint8_t* record = p.Data.data() + p.BlockSpans[1].first;
    uint8_t* body = record + RecordSize;
    uint8_t* payload = body + 2 * CopyEntrySize;
    ContainerHeader h = ParseHeader(payload);
    h.OriginalLength = c.Length;
    h.MemLimitMb = c.MemLimitMb;
    h.MaxOrder1 = c.MaxOrder1;
    SerializeHeader(h, payload);
    BlockRecord r;
    ASSERT_TRUE(ParseBlockRecord(record, FormatVersion, {}, r).Ok());
    r.PackedChecksum = Checksum64(body, BodySize(r));
    SerializeBlockRecord(r, record);

    FrameStatus s = ValidateInOrder(p.Data).Status;
    std::vector<StreamInfo> streams;
    ASSERT_TRUE(List(p.Data, streams).Ok());
    std::vector<uint8_t> read;
    std::vector<CopyEntry> copies;
    FrameStatus direct = ReadBlockBody(FileOf(p.Data), streams[0].Header, NoLimit, streams[0].Blocks[1], read, copies);
    if (*c.Message == 0) {
      EXPECT_TRUE(s.Ok()) << c.Name << Describe(s);
      EXPECT_TRUE(direct.Ok()) << c.Name << Describe(direct);
      continue;
    }
    for (const FrameStatus& f : {s, direct}) {
      ExpectFault(f, FramePart::Block, 0, 1, c.Name);
      EXPECT_NE(f.Message.find(c.Message), std::string::npos) << c.Name << f.Message;
    }
  }
}

// ---- Past 2^32 -------------------------------------------------------------

// Lengths, copy sources and original offsets beyond 32 bits, through the writer,
// the validator and the reader; the payloads stay small, since nothing reads
// what they code.
TEST(FrameLarge, OriginalLengthsAndCopiesPast4GiB) {
  // The most literal bytes a model of 2047 MiB holds beside its fixed arrays, near enough.
  const uint64_t B = 2000u << 20;
  StreamHeader h = Header(MaxBlockSize, 2047, uint64_t{1} << 40);
  std::vector<BlockSpec> blocks = {
      {static_cast<uint32_t>(B), {}},
      {100,
       {{0, B, 0},          // destination B
        {0, B, 0},          // destination 2B
        {0, B, 0},          // destination 3B, past 4 GiB
        {50, 40, 4 * B}}},  // source: its own literal bytes at 4B; destination 4B + 50
      {7, {}},
  };
  Packed p = Streams({{h, blocks}, {HeaderB, BlocksB}});
  Validated v = ValidateInOrder(p.Data);
  ASSERT_TRUE(v.Status.Ok()) << Describe(v.Status);
  std::vector<StreamInfo> streams;
  FrameStatus s = List(p.Data, streams);
  ASSERT_TRUE(s.Ok()) << Describe(s);

  const uint64_t second = 100 + 3 * B + 40;
  ASSERT_EQ(v.Blocks.size(), 5u);
  EXPECT_EQ(v.Blocks[1].Record.OriginalLength, second);
  EXPECT_EQ(v.Blocks[2].OffsetInStream, B + second);
  EXPECT_EQ(v.Blocks[3].Place.OriginalOffset, B + second + 7);
  EXPECT_EQ(v.Copies[1][3].Source, 4 * B);
  EXPECT_EQ(CopyDestination(v.Blocks[1], v.Copies[1][3], 3 * B), 4 * B + 50);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].OriginalLength, B + second + 7);
  EXPECT_EQ(streams[1].OriginalOffset, B + second + 7);
  for (size_t i = 0; i < 5; i++) ExpectSameBlock(v.Blocks[i], streams[i / 3].Blocks[i % 3]);
  EXPECT_EQ(FindBlock(streams[0], 4 * B), 1u);
  EXPECT_EQ(FindBlock(streams[0], B + second), 2u);
}

// A file of more than 4 GiB whose bytes lie mostly in one block's payload, read
// back from a sparse image: only the records are stored.
struct SparseFile {
  // Stored bytes by their offset in the file. Whatever lies between the pieces reads as zeros.
  std::map<uint64_t, Bytes> Pieces;
  // The end of the file so far, and where Put places its next piece. Raising it directly leaves a
  // hole.
  uint64_t Size = 0;
  void Put(const uint8_t* bytes, size_t n) {
    Pieces[Size] = Bytes(bytes, bytes + n);
    Size += n;
  }
};

bool ReadSparse(void* ctx, uint64_t offset, void* dst, size_t n) {
  const SparseFile& f = *static_cast<const SparseFile*>(ctx);
  if (offset > f.Size || f.Size - offset < n) return false;
  // Starts from all zeros and lays over them the part of each piece that falls into the range. A
  // read of 20 bytes at offset 20 takes from a 32-byte piece at 0 the bytes 20 to 31, puts them at
  // the front and leaves 8 zeros.
  std::memset(dst, 0, n);
  for (const auto& [at, bytes] : f.Pieces) {
    uint64_t begin = std::max(at, offset), end = std::min(at + bytes.size(), offset + n);
    // A piece wholly outside the range gives begin >= end, and the unsigned difference would then
    // be a huge length.
    if (begin < end)
      std::memcpy(static_cast<uint8_t*>(dst) + (begin - offset), bytes.data() + (begin - at), end - begin);
  }
  return true;
}

TEST(FrameLarge, PackedOffsetsPast4GiB) {
  SparseFile file;
  FrameWriter w;
  // Blocks large enough for a payload past 4 GiB to be possible at all.
  const StreamHeader wide = Header(128u << 20, 2047, 4096);
  const uint32_t literal = 80u << 20;
  Bytes header = StartStream(w, wide);
  file.Put(header.data(), header.size());

  BlockRecord big{KindModelBlock, literal, 0, literal, 5 * G, 0, 11, 22};  // a payload of 5 GiB, never read
  uint8_t record[RecordSize];
  AppendBlock(w, big, record);
  file.Put(record, sizeof record);
  file.Size += big.PayloadLength;

  Bytes payload = FakePayload(9, wide.MemLimitMb);
  BlockRecord small = DescribeBlock(9, nullptr, 0, CopyList{}, payload.data(), payload.size(), 33);
  AppendBlock(w, small, record);
  file.Put(record, sizeof record);
  file.Put(payload.data(), payload.size());
  Bytes end = FinishStream(w);
  file.Put(end.data(), end.size());
  // A second stream behind it.
  Packed b = Streams({{HeaderB, BlocksB}});
  file.Put(b.Data.data(), b.Data.size());

  PackedFile f{ReadSparse, &file, file.Size};
  std::vector<StreamInfo> streams;
  FrameStatus s = ListStreams(f, streams);
  ASSERT_TRUE(s.Ok()) << Describe(s);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].PackedSize, header.size() + 2 * RecordSize + 5 * G + payload.size() + end.size());
  EXPECT_EQ(streams[0].Blocks[1].PackedOffset, header.size() + RecordSize + 5 * G);
  EXPECT_EQ(streams[1].PackedOffset, streams[0].PackedSize);
  EXPECT_EQ(streams[1].OriginalOffset, uint64_t{literal} + 9);
  EXPECT_EQ(streams[1].Blocks[1].PackedOffset, streams[0].PackedSize + b.BlockSpans[1].first);
  std::vector<uint8_t> body;
  std::vector<CopyEntry> copies;
  s = ReadBlockBody(f, streams[0].Header, NoLimit, streams[0].Blocks[1], body, copies);
  ASSERT_TRUE(s.Ok()) << Describe(s);
  EXPECT_EQ(body, payload);
}

// ---- Seen by other programs ------------------------------------------------

// A file is of the block format only when its whole magic is there; with a
// flipped magic byte it goes down the single-stream decoder's path, only to be
// refused there: its header bytes give an order beyond the bound.
TEST(FrameMagic, DamagedMagicIsRefusedAsASingleStream) {
  std::string dir = vorltest::MakeTempDir();
  Packed p = Streams({{HeaderA, BlocksA}});
  for (size_t i = 0; i < sizeof StreamMagic; i++) {
    // Flips the lowest bit, the highest bit and then all bits of the byte.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      Bytes data = p.Data;
      data[i] ^= mask;
      vorltest::WriteFile(dir + "/p", std::string(data.begin(), data.end()));
      vorltest::ToolResult r = vorltest::RunTool({"/decode", "p", "out"}, dir);
      std::string where = "magic byte " + std::to_string(i) + " mask " + std::to_string(mask);
      // The tool must fail with status 255 and give the single-stream decoder's message, which
      // shows which path the file took.
      EXPECT_EQ(r.Status, 255) << where;
      EXPECT_NE(r.Out.find("Bad archive header: MaxOrder is out of bounds."), std::string::npos) << where << r.Out;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(FrameMagic, FileCommandRecognisesBlockFormat) {
  if (std::system("command -v file >/dev/null 2>&1") != 0) GTEST_SKIP() << "file(1) is not installed";
  std::string dir = vorltest::MakeTempDir();
  struct Case {
    StreamHeader Header;
    const char* Expected;
  };
  StreamHeader first = Header(4 << 20, 300, 0);
  first.Version = FormatVersion1;
  first.OptionSets.clear();
  StreamHeader known = Header(64, 100, 1 << 28);
  known.OriginalLength = 23;
  known.OptionSets = {{8, 8, 16, true}, {64, 1024, 0, false}};
  const Case cases[] = {
      {first,
       "vorl block-format packed data, version 1, block size 4194304, MemLimitMb 300, "
       "no long-repeat window\n"},
      {Header(4 << 20, 300, 0),
       "vorl block-format packed data, version 2, block size 4194304, MemLimitMb 300, "
       "no long-repeat window, MaxOrder1 32, MaxOrder2 256, original length unknown\n"},
      {known,
       "vorl block-format packed data, version 2, block size 64, MemLimitMb 100, "
       "long-repeat window 268435456, MaxOrder1 8, MaxOrder2 8, sMaxOrder1 16, no path compression, "
       "2 option sets, original length 23\n"},
  };
  for (const Case& c : cases) {
    Packed p = Streams({{c.Header, BlocksB}});
    vorltest::WriteFile(dir + "/p", std::string(p.Data.begin(), p.Data.end()));
    std::string command = std::string("file -b -m '") + VORL_SOURCE_DIR + "/doc/vorl.magic' '" + dir + "/p'";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    EXPECT_EQ(pclose(out), 0);
    EXPECT_EQ(text, c.Expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
