#include "frame/random_access.h"

#include <algorithm>
#include <string>

namespace vorl {

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

bool Read(const PackedFile& f, uint64_t offset, void* dst, size_t n) { return f.ReadAt(f.Context, offset, dst, n); }

struct FoundStream {
  // Offset of the stream's first byte in the packed file, worked out from the footers.
  uint64_t Start;
  StreamFooter Footer;
};

// From the end of the file, footer by footer, to its start.
FrameStatus WalkFooters(const PackedFile& f, std::vector<FoundStream>& found) {
  // Everything from `end` on is already assigned to a stream. In a file of 1000 bytes whose last
  // footer gives 400, that stream starts at 600, and the next footer is looked for just before
  // 600.
  uint64_t end = f.Size;
  while (end > 0) {
    if (end < FooterSize)
      return PartFault(FramePart::Footer, 0, "the " + Str(end) + " bytes before the next stream are not a stream");
    uint64_t at = end - FooterSize;
    uint8_t bytes[FooterSize];
    if (!Read(f, at, bytes, FooterSize)) return ReadFailed(at);
    StreamFooter footer;
    FrameStatus s = ParseFooter(bytes, at, footer);
    if (!s.Ok()) return s;
    // Tested before the subtraction below, which would otherwise wrap.
    if (footer.PackedSize > end)
      return PartFault(FramePart::Footer, at, "stream size " + Str(footer.PackedSize) + " reaches before the file");
    end -= footer.PackedSize;
    found.push_back({end, footer});
  }
  // Found last to first; once reversed, a stream's position in the list is its number.
  std::reverse(found.begin(), found.end());
  return {};
}

FrameStatus CheckIndexTotals(const EndRecord& e, const FoundStream& found, size_t headerSize, uint64_t endOffset) {
  if (found.Footer.PackedSize - FooterSize - found.Footer.EndRecordSize < headerSize)
    return PartFault(FramePart::Footer, found.Start + found.Footer.PackedSize - FooterSize,
                     "stream size " + Str(found.Footer.PackedSize) + " cannot hold its header");
  uint64_t blocksSize = found.Footer.PackedSize - headerSize - found.Footer.EndRecordSize - FooterSize;
  uint64_t packed = 0, original = 0;
  for (const IndexEntry& x : e.Entries) {
    // Each sum stays below its bound, so neither can wrap.
    if (x.PackedSize > blocksSize - packed)
      return PartFault(FramePart::EndRecord, endOffset,
                       "index gives more packed bytes than the stream's " + Str(blocksSize) + " bytes of blocks");
    if (x.OriginalLength > e.TotalLength - original)
      return PartFault(FramePart::EndRecord, endOffset,
                       "index gives more original bytes than the total length " + Str(e.TotalLength));
    packed += x.PackedSize;
    original += x.OriginalLength;
  }
  if (packed != blocksSize)
    return PartFault(
        FramePart::EndRecord, endOffset,
        "index gives " + Str(packed) + " packed bytes, the stream holds " + Str(blocksSize) + " bytes of blocks");
  if (original != e.TotalLength)
    return PartFault(FramePart::EndRecord, endOffset,
                     "index gives " + Str(original) + " original bytes, the total length is " + Str(e.TotalLength));
  return {};
}

FrameStatus ListStream(const PackedFile& f, const FoundStream& found, uint32_t number, StreamInfo& info) {
  info.PackedOffset = found.Start;
  info.PackedSize = found.Footer.PackedSize;
  uint8_t head[StreamHeadSize];
  if (!Read(f, found.Start, head, StreamHeadSize)) return ReadFailed(found.Start);
  size_t headerSize = 0;
  FrameStatus s = StreamHeaderSizeOf(head, found.Start, &headerSize);
  if (!s.Ok()) return s;
  if (headerSize > found.Footer.PackedSize)
    return PartFault(FramePart::StreamHeader, found.Start, "it is longer than its stream");
  std::vector<uint8_t> header(headerSize);
  if (!Read(f, found.Start, header.data(), header.size())) return ReadFailed(found.Start);
  s = ParseStreamHeader(header.data(), header.size(), found.Start, info.Header);
  if (!s.Ok()) return s;

  uint64_t endOffset = found.Start + found.Footer.PackedSize - FooterSize - found.Footer.EndRecordSize;
  std::vector<uint8_t> endBytes(found.Footer.EndRecordSize);
  if (!Read(f, endOffset, endBytes.data(), endBytes.size())) return ReadFailed(endOffset);
  EndRecord e;
  s = ParseEndRecord(endBytes.data(), endBytes.size(), endOffset, e);
  if (s.Ok()) s = CheckIndexTotals(e, found, headerSize, endOffset);
  if (!s.Ok()) return s;
  if (info.Header.OriginalLength != UnknownLength && e.TotalLength != info.Header.OriginalLength)
    return PartFault(
        FramePart::EndRecord, endOffset,
        "total length " + Str(e.TotalLength) + " differs from the stream header's " + Str(info.Header.OriginalLength));
  info.OriginalLength = e.TotalLength;

  info.Blocks.resize(e.Entries.size());
  uint64_t packedOffset = found.Start + headerSize, offsetInStream = 0;
  const size_t recordSize = BlockRecordSize(info.Header.Version);
  for (size_t i = 0; i < e.Entries.size(); i++) {
    BlockInfo& b = info.Blocks[i];
    b.Place = {number, i, info.OriginalOffset + offsetInStream};
    b.OffsetInStream = offsetInStream;
    b.PackedOffset = packedOffset;
    uint8_t record[MaxBlockRecordSize];
    if (e.Entries[i].PackedSize < recordSize)
      return BlockFault(b.Place, "index gives packed size " + Str(e.Entries[i].PackedSize) + ", less than a record");
    if (!Read(f, packedOffset, record, recordSize)) return ReadFailed(packedOffset);
    s = ParseBlockRecord(record, info.Header.Version, b.Place, b.Record);
    if (s.Ok()) s = CheckBlockRecord(b.Record, info.Header, b.Place);
    if (!s.Ok()) return s;
    if (PackedSize(b.Record) != e.Entries[i].PackedSize || b.Record.OriginalLength != e.Entries[i].OriginalLength) {
      s = PartFault(FramePart::EndRecord, endOffset,
                    "index gives block " + Str(i) + " packed size " + Str(e.Entries[i].PackedSize) +
                        " and original length " + Str(e.Entries[i].OriginalLength) + ", the block has " +
                        Str(PackedSize(b.Record)) + " and " + Str(b.Record.OriginalLength));
      s.Block = i;
      return s;
    }
    packedOffset += e.Entries[i].PackedSize;
    offsetInStream += e.Entries[i].OriginalLength;
  }
  return {};
}

}  // namespace

// Fills `streams` in file order, or leaves it empty on failure, so that a caller never gets a
// partial list.
FrameStatus ListStreams(const PackedFile& f, std::vector<StreamInfo>& streams) {
  streams.clear();
  // No stream at all is no block-format file.
  if (f.Size == 0) return PartFault(FramePart::StreamHeader, 0, "packed file is truncated");
  std::vector<FoundStream> found;
  FrameStatus s = WalkFooters(f, found);
  if (!s.Ok()) return s;
  streams.resize(found.size());
  uint64_t originalOffset = 0;
  for (size_t i = 0; i < found.size(); i++) {
    // Set before ListStream, which builds each block's place on it.
    streams[i].OriginalOffset = originalOffset;
    s = ListStream(f, found[i], static_cast<uint32_t>(i), streams[i]);
    // Compares with the room left below the 64-bit limit, so the addition at the end of the loop
    // cannot wrap.
    if (s.Ok() && streams[i].OriginalLength > UINT64_MAX - originalOffset)
      s = PartFault(FramePart::EndRecord, found[i].Start, "the streams hold more than 2^64 bytes");
    if (!s.Ok()) {
      // Block faults already carry their stream number from the block's place; the others still
      // hold 0.
      if (s.Part != FramePart::Block) s.Stream = static_cast<uint32_t>(i);
      streams.clear();
      return s;
    }
    originalOffset += streams[i].OriginalLength;
  }
  return {};
}

FrameStatus ReadBlockBody(const PackedFile& f, const StreamHeader& h, const OrderLimit& limit, const BlockInfo& b,
                          std::vector<uint8_t>& body, std::vector<CopyEntry>& copies) {
  uint64_t at = b.PackedOffset + BlockRecordSize(b.Record.Version);
  body.resize(BodySize(b.Record));
  if (!Read(f, at, body.data(), body.size())) return ReadFailed(at);
  return CheckBlockBody(body.data(), b, h, limit, copies);
}

// Returns the number of blocks, which is no valid index, for an offset at or past the stream's
// end.
size_t FindBlock(const StreamInfo& s, uint64_t offsetInStream) {
  if (offsetInStream >= s.OriginalLength) return s.Blocks.size();
  // Finds the first block that starts after the offset; the one before it holds the offset. With
  // starts 0, 100 and 250, offset 100 finds the block at 250 and gives index 1. If empty blocks
  // share a start, the last of them is chosen, which is the one with bytes. The first block starts
  // at 0, so subtracting 1 cannot go below zero.
  auto after = std::upper_bound(s.Blocks.begin(), s.Blocks.end(), offsetInStream,
                                [](uint64_t o, const BlockInfo& b) { return o < b.OffsetInStream; });
  return static_cast<size_t>(after - s.Blocks.begin()) - 1;
}

}  // namespace vorl
