#include "frame/stream_validator.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

namespace vorl {

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

// The number of blocks already in Seen is the next block's index, so this is right only until
// TakeBlockBody adds the block. The index starts again in each stream, while OriginalOffset runs
// on over all of them.
BlockPlace NextPlace(const FrameValidator& v) { return {v.Stream, v.Seen.size(), v.OriginalOffset}; }

// Keeps the fault and stops the machine, so later calls give the same answer. Faults of a block or
// record are built from a BlockPlace, which already has the stream number; the others get it here.
FrameStatus Fail(FrameValidator& v, FrameStatus s) {
  if (s.Part != FramePart::Block && s.Part != FramePart::Record) s.Stream = v.Stream;
  v.Fault = s;
  v.Step = FrameStep::Done;
  return s;
}

FrameStatus TakeWholeHeader(FrameValidator& v) {
  FrameStatus s = ParseStreamHeader(v.HeaderBytes.data(), v.HeaderBytes.size(), v.PackedOffset, v.Header);
  for (size_t i = 0; s.Ok() && i < v.Header.OptionSets.size(); i++)
    s = CheckOrderLimit(v.Header.OptionSets[i], v.Limit, v.Stream);
  if (!s.Ok()) return Fail(v, s);
  v.AfterFooter = false;
  v.StreamStart = v.PackedOffset;
  v.StreamOriginal = 0;
  v.Seen.clear();
  v.Copied.Clear();
  v.PackedOffset += v.HeaderBytes.size();
  v.Step = FrameStep::RecordHead;
  return {};
}

FrameStatus TakeStreamHeader(FrameValidator& v, const uint8_t* bytes) {
  if (v.AfterFooter) {
    if (!BeginsWithStreamMagic(bytes, StreamHeadSize)) return Fail(v, AfterStreamFault(v.PackedOffset));
    v.Stream++;
  }
  size_t size = 0;
  FrameStatus s = StreamHeaderSizeOf(bytes, v.PackedOffset, &size);
  if (!s.Ok()) return Fail(v, s);
  v.HeaderBytes.assign(bytes, bytes + StreamHeadSize);
  if (size > StreamHeadSize) {
    v.HeaderBytes.resize(size);
    v.Step = FrameStep::StreamHeaderRest;
    return {};
  }
  return TakeWholeHeader(v);
}

FrameStatus TakeStreamHeaderRest(FrameValidator& v, const uint8_t* bytes, uint64_t size) {
  std::memcpy(v.HeaderBytes.data() + StreamHeadSize, bytes, size);
  return TakeWholeHeader(v);
}

FrameStatus TakeRecordHead(FrameValidator& v, const uint8_t* bytes) {
  // PackedOffset moves past the head before the record is complete, so the record's start is kept
  // for the block's offset and for end record faults.
  v.RecordOffset = v.PackedOffset;
  v.PackedOffset += RecordHeadSize;
  // Any other kind is taken as a block record, which ParseBlockRecord refuses if it does not know
  // the kind.
  if (bytes[0] != KindEndRecord) {
    std::memcpy(v.Record, bytes, RecordHeadSize);
    v.Step = FrameStep::BlockRecord;
    return {};
  }
  // A lost or added block shows here first, before the index is read.
  uint64_t announced = AnnouncedBlockCount(bytes);
  // The announced count is only compared. NextNeed sizes the rest of the end record from Seen, so
  // an unchecked number never decides how much is read.
  if (announced != v.Seen.size())
    return Fail(v, PartFault(FramePart::EndRecord, v.RecordOffset,
                             "block count " + Str(announced) + " differs from the " + Str(v.Seen.size()) +
                                 " blocks of the stream"));
  // The end record's checksum covers its head as well, so the head is kept until the rest arrives.
  v.EndBytes.assign(bytes, bytes + RecordHeadSize);
  v.Step = FrameStep::EndRecord;
  return {};
}

FrameStatus TakeBlockRecord(FrameValidator& v, const uint8_t* bytes) {
  const size_t recordSize = BlockRecordSize(v.Header.Version);
  std::memcpy(v.Record + RecordHeadSize, bytes, recordSize - RecordHeadSize);
  v.PackedOffset += recordSize - RecordHeadSize;
  BlockInfo& b = v.Block;
  b.Place = NextPlace(v);
  b.OffsetInStream = v.StreamOriginal;
  b.PackedOffset = v.RecordOffset;
  FrameStatus s = ParseBlockRecord(v.Record, v.Header.Version, b.Place, b.Record);
  if (s.Ok()) s = CheckBlockRecord(b.Record, v.Header, b.Place);
  if (s.Ok() && b.Record.OriginalLength > UINT64_MAX - v.OriginalOffset)
    s = BlockFault(b.Place, "original length " + Str(b.Record.OriginalLength) + " passes 2^64 bytes");
  const uint64_t stated = v.Header.OriginalLength;
  if (s.Ok() && stated != UnknownLength && b.Record.OriginalLength > stated - v.StreamOriginal)
    s = BlockFault(b.Place, "original length " + Str(b.Record.OriginalLength) + " passes the stream's stated " +
                                Str(stated) + " bytes");
  if (!s.Ok()) return Fail(v, s);
  v.Step = FrameStep::BlockBody;
  return {};
}

// No copy takes its source from bytes that a copy of an earlier block
// restores (the block's own copies CheckCopyList has seen to); then the
// block's copies join the spans that later sources must keep clear of.
FrameStatus CheckSourcesAreLiteral(FrameValidator& v) {
  const BlockInfo& b = v.Block;
  const uint64_t start = b.OffsetInStream;
  if (v.Header.Window < start) v.Copied.DropBefore(start - v.Header.Window);
  for (size_t i = 0; i < v.Copies.size(); i++) {
    const CopyEntry& c = v.Copies[i];
    uint64_t first = 0, block = 0;
    if (c.Source < start && v.Copied.Meets(c.Source, std::min(c.Source + c.Length, start), &first, &block))
      return ChainedSource(b.Place, i, first, block);
  }
  uint64_t copied = 0;
  for (const CopyEntry& c : v.Copies) {
    const uint64_t d = CopyDestination(b, c, copied);
    v.Copied.Add(d, d + c.Length, b.Place.Index);
    copied += c.Length;
  }
  return {};
}

FrameStatus TakeBlockBody(FrameValidator& v, const uint8_t* bytes, uint64_t size) {
  const BlockRecord& r = v.Block.Record;
  FrameStatus s = CheckBlockBody(bytes, v.Block, v.Header, v.Limit, v.Copies);
  if (s.Ok()) s = CheckSourcesAreLiteral(v);
  if (!s.Ok()) return Fail(v, s);
  v.Seen.push_back({PackedSize(r), r.OriginalLength});
  v.OriginalOffset += r.OriginalLength;
  v.StreamOriginal += r.OriginalLength;
  v.PackedOffset += size;
  v.Step = FrameStep::RecordHead;
  return {};
}

FrameStatus TakeEndRecord(FrameValidator& v, const uint8_t* bytes, uint64_t size) {
  v.EndBytes.insert(v.EndBytes.end(), bytes, bytes + size);
  v.PackedOffset += size;
  EndRecord e;
  FrameStatus s = ParseEndRecord(v.EndBytes.data(), v.EndBytes.size(), v.RecordOffset, e);
  if (!s.Ok()) return Fail(v, s);
  for (size_t i = 0; i < e.Entries.size(); i++) {
    const IndexEntry &listed = e.Entries[i], &seen = v.Seen[i];
    if (listed.PackedSize != seen.PackedSize || listed.OriginalLength != seen.OriginalLength) {
      s = PartFault(FramePart::EndRecord, v.RecordOffset,
                    "index gives block " + Str(i) + " packed size " + Str(listed.PackedSize) + " and original length " +
                        Str(listed.OriginalLength) + ", the block has " + Str(seen.PackedSize) + " and " +
                        Str(seen.OriginalLength));
      s.Block = i;
      return Fail(v, s);
    }
  }
  if (e.TotalLength != v.StreamOriginal)
    return Fail(v, PartFault(FramePart::EndRecord, v.RecordOffset,
                             "total length " + Str(e.TotalLength) + " differs from the " + Str(v.StreamOriginal) +
                                 " original bytes of the blocks"));
  if (v.Header.OriginalLength != UnknownLength && e.TotalLength != v.Header.OriginalLength)
    return Fail(v, PartFault(FramePart::EndRecord, v.RecordOffset,
                             "total length " + Str(e.TotalLength) + " differs from the stream header's " +
                                 Str(v.Header.OriginalLength)));
  v.Step = FrameStep::Footer;
  return {};
}

FrameStatus TakeFooter(FrameValidator& v, const uint8_t* bytes) {
  StreamFooter f;
  FrameStatus s = ParseFooter(bytes, v.PackedOffset, f);
  uint64_t streamSize = v.PackedOffset + FooterSize - v.StreamStart;
  if (s.Ok() && f.EndRecordSize != v.EndBytes.size())
    s = PartFault(
        FramePart::Footer, v.PackedOffset,
        "end record size " + Str(f.EndRecordSize) + " differs from the end record's " + Str(v.EndBytes.size()));
  if (s.Ok() && f.PackedSize != streamSize)
    s = PartFault(FramePart::Footer, v.PackedOffset,
                  "stream size " + Str(f.PackedSize) + " differs from the stream's " + Str(streamSize));
  if (!s.Ok()) return Fail(v, s);
  v.PackedOffset += FooterSize;
  v.AfterFooter = true;
  v.Step = v.StopAfterStream ? FrameStep::Done : FrameStep::StreamHeader;
  return {};
}

}  // namespace

FrameNeed NextNeed(const FrameValidator& v) {
  switch (v.Step) {
    case FrameStep::StreamHeader:
      return {v.Step, StreamHeadSize, v.AfterFooter};
    case FrameStep::StreamHeaderRest:
      return {v.Step, v.HeaderBytes.size() - StreamHeadSize, false};
    case FrameStep::RecordHead:
      return {v.Step, RecordHeadSize, false};
    case FrameStep::BlockRecord:
      return {v.Step, BlockRecordSize(v.Header.Version) - RecordHeadSize, false};
    case FrameStep::BlockBody:
      return {v.Step, BodySize(v.Block.Record), false};
    case FrameStep::EndRecord:
      return {v.Step, EndRecordSize(v.Seen.size()) - RecordHeadSize, false};
    case FrameStep::Footer:
      return {v.Step, FooterSize, false};
    case FrameStep::Done:
      break;
  }
  return {};
}

FrameStatus TakePart(FrameValidator& v, const uint8_t* bytes, uint64_t size) {
  if (v.Step == FrameStep::Done) return v.Fault;
  assert(size == NextNeed(v).Size);
  switch (v.Step) {
    case FrameStep::StreamHeader:
      return TakeStreamHeader(v, bytes);
    case FrameStep::StreamHeaderRest:
      return TakeStreamHeaderRest(v, bytes, size);
    case FrameStep::RecordHead:
      return TakeRecordHead(v, bytes);
    case FrameStep::BlockRecord:
      return TakeBlockRecord(v, bytes);
    case FrameStep::BlockBody:
      return TakeBlockBody(v, bytes, size);
    case FrameStep::EndRecord:
      return TakeEndRecord(v, bytes, size);
    case FrameStep::Footer:
      return TakeFooter(v, bytes);
    case FrameStep::Done:
      break;
  }
  return v.Fault;
}

FrameStatus FinishInput(FrameValidator& v, const uint8_t* rest, size_t size) {
  const char* truncated = "packed file is truncated";
  switch (v.Step) {
    case FrameStep::StreamHeader:
      if (v.AfterFooter && size == 0) {
        v.Step = FrameStep::Done;
        return {};
      }
      // A stream may follow a footer, but bytes that cannot begin one are no
      // stream cut short.
      if (v.AfterFooter && std::memcmp(rest, StreamMagic, std::min(size, sizeof StreamMagic)) != 0)
        return Fail(v, AfterStreamFault(v.PackedOffset));
      return Fail(v, PartFault(FramePart::StreamHeader, v.PackedOffset, truncated));
    case FrameStep::StreamHeaderRest:
      return Fail(v, PartFault(FramePart::StreamHeader, v.PackedOffset, truncated));
    case FrameStep::RecordHead:
      return Fail(v, RecordTruncated(NextPlace(v), v.PackedOffset));
    case FrameStep::BlockRecord:
      return Fail(v, BlockFault(NextPlace(v), truncated));
    case FrameStep::BlockBody:
      return Fail(v, BlockFault(v.Block.Place, truncated));
    case FrameStep::EndRecord:
      return Fail(v, PartFault(FramePart::EndRecord, v.RecordOffset, truncated));
    case FrameStep::Footer:
      return Fail(v, PartFault(FramePart::Footer, v.PackedOffset, truncated));
    case FrameStep::Done:
      break;
  }
  return v.Fault;
}

}  // namespace vorl
