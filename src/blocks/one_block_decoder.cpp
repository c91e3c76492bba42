#include "blocks/one_block_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "blocks/block_coding.h"
#include "blocks/forward_copy.h"
#include "common/byte_buffer.h"
#include "frame/checksum.h"

namespace vorl {

namespace {

void Put(uint8_t* to, const uint8_t* from, uint64_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// The part of a copy's source that lies before the copy's block.
struct Piece {
  uint64_t Source;  // stream offset of its first byte
  uint64_t Length;
  uint64_t At;  // where its first byte goes, as an offset in the block
  size_t Copy;  // the block's copy it belongs to
};

// A stretch of a block's original bytes: literal bytes, or a copy.
struct Stretch {
  uint64_t Start;  // stream offset of its first byte
  uint64_t Length;
  bool Copy;
  uint64_t Literal;  // of literal bytes: the offset of the first among the block's literal bytes
};

std::vector<Stretch> StretchesOf(const BlockInfo& b, const std::vector<CopyEntry>& copies) {
  std::vector<Stretch> stretches;
  uint64_t at = b.OffsetInStream, literal = 0;
  for (const CopyEntry& c : copies) {
    if (c.Position > literal) {
      stretches.push_back({at, c.Position - literal, false, literal});
      at += c.Position - literal;
      literal = c.Position;
    }
    stretches.push_back({at, c.Length, true, 0});
    at += c.Length;
  }
  if (b.Record.LiteralLength > literal) stretches.push_back({at, b.Record.LiteralLength - literal, false, literal});
  return stretches;
}

// A block's copies and literal bytes, its body checked as a reader in order checks it.
FrameStatus ReadLiteral(const PackedFile& f, const StreamHeader& h, const OrderLimit& limit, const BlockInfo& b,
                        std::vector<CopyEntry>& copies, ByteBuffer& literal) {
  std::vector<uint8_t> body;
  FrameStatus s = ReadBlockBody(f, h, limit, b, body, copies);
  if (!s.Ok()) return s;
  if (!literal.Allocate(b.Record.LiteralLength)) return MemoryRefusedFault();
  BlockCoding report;
  return DecodePayload(b, body.data(), literal.Data(), nullptr, nullptr, report);
}

// Fills the pieces of block `b` from the literal bytes of the blocks that
// hold them, decoding each of those once, in order.
FrameStatus FillFromSources(const PackedFile& f, const StreamInfo& s, const OrderLimit& limit, const BlockInfo& b,
                            const std::vector<Piece>& pieces, uint8_t* out) {
  std::vector<std::pair<size_t, size_t>> needs;  // a source block, a piece that lies partly in it
  for (size_t i = 0; i < pieces.size(); i++) {
    const Piece& p = pieces[i];
    size_t last = FindBlock(s, p.Source + p.Length - 1);
    for (size_t j = FindBlock(s, p.Source); j <= last; j++) needs.push_back({j, i});
  }
  std::sort(needs.begin(), needs.end());
  std::vector<CopyEntry> copies;
  ByteBuffer literal;
  for (size_t k = 0; k < needs.size();) {
    const size_t j = needs[k].first;
    const BlockInfo& source = s.Blocks[j];
    FrameStatus st = ReadLiteral(f, s.Header, limit, source, copies, literal);
    if (!st.Ok()) return st;
    const std::vector<Stretch> stretches = StretchesOf(source, copies);
    for (; k < needs.size() && needs[k].first == j; k++) {
      const Piece& p = pieces[needs[k].second];
      uint64_t from = std::max(p.Source, source.OffsetInStream);
      const uint64_t to = std::min(p.Source + p.Length, source.OffsetInStream + source.Record.OriginalLength);
      auto it = std::upper_bound(stretches.begin(), stretches.end(), from,
                                 [](uint64_t o, const Stretch& x) { return o < x.Start; }) -
                1;
      for (; from < to; ++it) {
        const uint64_t end = std::min(to, it->Start + it->Length);
        if (it->Copy) return ChainedSource(b.Place, p.Copy, from, j);
        Put(out + p.At + (from - p.Source), literal.Data() + it->Literal + (from - it->Start), end - from);
        from = end;
      }
    }
  }
  return {};
}

}  // namespace

namespace {

FrameStatus DecodeBlockAlone(const PackedFile& f, const StreamInfo& s, const OrderLimit& limit, size_t index,
                             uint8_t* out) {
  const BlockInfo& b = s.Blocks[index];
  const BlockRecord& r = b.Record;
  const uint64_t start = b.OffsetInStream;
  for (const OptionSet& o : s.Header.OptionSets) {
    FrameStatus st = CheckOrderLimit(o, limit, b.Place.Stream);
    if (!st.Ok()) return st;
  }
  std::vector<CopyEntry> copies;
  ByteBuffer literal;
  FrameStatus st = ReadLiteral(f, s.Header, limit, b, copies, literal);
  if (!st.Ok()) return st;

  // The literal runs in place, and the parts of the copies that come from before the block.
  std::vector<Piece> pieces;
  uint64_t at = 0, taken = 0;
  for (size_t i = 0; i < copies.size(); i++) {
    const CopyEntry& c = copies[i];
    Put(out + at, literal.Data() + taken, c.Position - taken);
    at += c.Position - taken;
    taken = c.Position;
    if (c.Source < start) pieces.push_back({c.Source, std::min(c.Length, start - c.Source), at, i});
    at += c.Length;
  }
  Put(out + at, literal.Data() + taken, r.LiteralLength - taken);
  literal.Release();
  st = FillFromSources(f, s, limit, b, pieces, out);
  if (!st.Ok()) return st;

  // The parts that come from the block itself, in order: each source lies
  // before its copy, where every byte is in place by now, and a run repeats
  // its own first bytes.
  at = 0;
  taken = 0;
  for (const CopyEntry& c : copies) {
    at += c.Position - taken;
    taken = c.Position;
    const uint64_t before = c.Source < start ? std::min(c.Length, start - c.Source) : 0;
    CopyForward(out + at + before, start + at - c.Source, c.Length - before);
    at += c.Length;
  }
  return CheckOriginal(b, Checksum64(out, r.OriginalLength));
}

}  // namespace

FrameStatus DecodeOneBlock(const PackedFile& f, const StreamInfo& s, const OrderLimit& limit, size_t index,
                           uint8_t* out) {
  try {
    return DecodeBlockAlone(f, s, limit, index, out);
  } catch (const std::bad_alloc&) {
    return MemoryRefusedFault();
  }
}

}  // namespace vorl
