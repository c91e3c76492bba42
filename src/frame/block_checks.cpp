#include "frame/block_checks.h"

#include <algorithm>
#include <string>

#include "frame/checksum.h"
#include "frame/copied_spans.h"
#include "frame/copy_list.h"
#include "frame/embedded_header.h"
#include "frame/verbatim_list.h"

namespace vorl {

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

}  // namespace

uint64_t PackedSize(const BlockRecord& r) { return BlockRecordSize(r.Version) + BodySize(r); }

// Needs a literal length no greater than the original length, or the subtraction wraps.
uint64_t CopiedBytes(const BlockRecord& r) { return r.OriginalLength - r.LiteralLength; }

FrameStatus CheckBlockRecord(const BlockRecord& r, const StreamHeader& h, const BlockPlace& place) {
  if (r.Index != place.Index)
    return BlockFault(place, "record holds block " + Str(r.Index) + " (blocks lost, repeated or out of order)");
  if (r.LiteralLength > h.BlockSize)
    return BlockFault(place, "literal length " + Str(r.LiteralLength) + " exceeds the block size " + Str(h.BlockSize));
  if (r.OriginalLength > MaxOriginalPerBlockSize * h.BlockSize)
    return BlockFault(place, "original length " + Str(r.OriginalLength) + " exceeds " + Str(MaxOriginalPerBlockSize) +
                                 " block sizes");
  if (HasCopyList(r.Kind) && h.Window == 0) return BlockFault(place, "block has copies in a stream without a window");
  if (h.Version != FormatVersion1 && !IsStoredKind(r.Kind)) {
    if (r.OptionSetIndex >= h.OptionSets.size())
      return BlockFault(
          place, "record names option set " + Str(r.OptionSetIndex) + " of the stream's " + Str(h.OptionSets.size()));
    FrameStatus s = CheckModelHolds(h.OptionSets[r.OptionSetIndex], h.MemLimitMb, r.LiteralLength, place);
    if (!s.Ok()) return s;
  }
  return CheckPayloadLength(r, place);
}

// Position counts only literal bytes, so the bytes restored by earlier copies are added. In a
// block at stream offset 1000, a copy at position 10 after 50 copied bytes lands at 1060.
uint64_t CopyDestination(const BlockInfo& b, const CopyEntry& c, uint64_t copiedBefore) {
  return b.OffsetInStream + c.Position + copiedBefore;
}

FrameStatus CheckCopyList(const std::vector<CopyEntry>& copies, const BlockInfo& b, uint64_t window) {
  const BlockRecord& r = b.Record;
  const uint64_t copiedBytes = r.OriginalLength - r.LiteralLength;
  uint64_t copied = 0;
  CopiedSpans own;  // what the block's copies restore, for the sources in the block itself
  for (size_t i = 0; i < copies.size(); i++) {
    const CopyEntry& c = copies[i];
    std::string name = "copy " + Str(i);
    if (i > 0 && c.Position < copies[i - 1].Position) return BlockFault(b.Place, name + " is out of order");
    if (c.Position > r.LiteralLength)
      return BlockFault(b.Place, name + " stands past the block's " + Str(r.LiteralLength) + " literal bytes");
    if (c.Length == 0) return BlockFault(b.Place, name + " is empty");
    if (c.Length > copiedBytes - copied)
      return BlockFault(b.Place, "copies hold more than the block's " + Str(copiedBytes) + " copied bytes");
    uint64_t d = CopyDestination(b, c, copied);
    name += " to stream offset " + Str(d);
    if (c.Source >= d) return BlockFault(b.Place, name + " has its source " + Str(c.Source) + " not before it");
    // A run (a copy over its own destination) is a form of the compact list only.
    if (d - c.Source < c.Length && r.CopyCoding != CopyCodingCompact)
      return BlockFault(b.Place, name + " overlaps its source " + Str(c.Source) + " (length " + Str(c.Length) + ")");
    if (d - c.Source > window)
      return BlockFault(b.Place,
                        name + " reaches back " + Str(d - c.Source) + " bytes, beyond the window of " + Str(window));
    // A run's source is its first d - s bytes: what it repeats.
    uint64_t first = 0, block = 0;
    if (own.Meets(c.Source, std::min(c.Source + c.Length, d), &first, &block))
      return ChainedSource(b.Place, i, first, block);
    own.Add(d, d + c.Length, b.Place.Index);
    copied += c.Length;
  }
  if (copied != copiedBytes)
    return BlockFault(
        b.Place, "copies hold " + Str(copied) + " bytes, the block " + Str(copiedBytes) + " beyond its literal bytes");
  return {};
}

FrameStatus ChainedSource(const BlockPlace& place, size_t copy, uint64_t offset, uint64_t block) {
  return BlockFault(place, "copy " + Str(copy) + " has its source at stream offset " + Str(offset) +
                               " in bytes that block " + Str(block) + " copies");
}

FrameStatus CheckBlockBody(const uint8_t* body, const BlockInfo& b, const StreamHeader& h, const OrderLimit& limit,
                           std::vector<CopyEntry>& copies) {
  const BlockRecord& r = b.Record;
  if (Checksum64(body, BodySize(r)) != r.PackedChecksum) return BlockFault(b.Place, "packed checksum does not match");
  FrameStatus s = ParseCopyList(body, r, b.OffsetInStream, b.Place, copies);
  if (s.Ok()) s = CheckCopyList(copies, b, h.Window);
  if (!s.Ok() || IsStoredKind(r.Kind)) return s;
  const uint8_t* payload = body + CopyListLength(r);
  if (!HasVerbatimStretches(r.Kind)) return CheckEmbeddedHeader(payload, r.LiteralLength, r, h, limit, b.Place);
  VerbatimLayout v;
  s = ParseVerbatimLayout(payload, r, b.Place, v);
  if (!s.Ok()) return s;
  return CheckEmbeddedHeader(payload + v.ListBytes, r.LiteralLength - v.VerbatimBytes, r, h, limit, b.Place);
}

FrameStatus CheckOriginal(const BlockInfo& b, uint64_t checksum) {
  if (checksum != b.Record.OriginalChecksum) return BlockFault(b.Place, "original checksum does not match");
  return {};
}

}  // namespace vorl
