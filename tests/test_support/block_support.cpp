#include "block_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "blocks/block_coding.h"
#include "frame/block_checks.h"
#include "frame/checksum.h"
#include "frame/stream_writer.h"
#include "vorl.h"

using namespace vorl;

namespace vorltest {

Bytes Novel(size_t n, uint32_t seed, unsigned letters) {
  std::mt19937_64 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    std::memcpy(&b[i], &v, std::min<size_t>(8, n - i));
  }
  if (letters < 256)
    for (uint8_t& c : b) c = static_cast<uint8_t>('a' + c % letters);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes Repeat(const Bytes& piece, size_t times) {
  Bytes b;
  for (size_t i = 0; i < times; i++) b.insert(b.end(), piece.begin(), piece.end());
  return b;
}

Bytes Slice(const Bytes& b, uint64_t offset, uint64_t length) {
  return Bytes(b.begin() + offset, b.begin() + offset + length);
}

Repeated WithRepeats(size_t size, uint64_t window, uint64_t shortest, uint64_t longest, uint32_t seed,
                     unsigned letters) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng); };
  struct Stretch {
    uint64_t Start, Length;
  };
  std::vector<Stretch> novel;
  Repeated r;
  Bytes& d = r.Data;
  while (d.size() < size) {
    Bytes fresh = Novel(uniform(shortest, longest), static_cast<uint32_t>(rng()), letters);
    novel.push_back({d.size(), fresh.size()});
    d.insert(d.end(), fresh.begin(), fresh.end());
    // A source start a in a novel stretch, with d - a <= window.
    uint64_t here = d.size();
    uint64_t oldest = here > window ? here - window : 0;
    size_t first = novel.size() - 1;
    while (first > 0 && novel[first - 1].Start + novel[first - 1].Length >= oldest + shortest) --first;
    const Stretch& from = novel[uniform(first, novel.size() - 1)];
    uint64_t lo = std::max(from.Start, oldest);
    if (lo + shortest > from.Start + from.Length) continue;
    uint64_t a = uniform(lo, from.Start + from.Length - shortest);
    uint64_t length = uniform(shortest, std::min(longest, from.Start + from.Length - a));
    d.insert(d.end(), d.begin() + a, d.begin() + a + length);
    r.RepeatedBytes += length;
  }
  return r;
}

BlockOptions FastBlockOptions(uint32_t blockSize, uint64_t window, uint32_t threads) {
  BlockOptions o;
  o.Model.MaxOrder1 = 3;
  o.Model.MaxOrder2 = 8;
  o.Model.MemLimitMb = DefaultBlockMemLimitMb(blockSize);
  o.BlockSize = blockSize;
  o.Threads = threads;
  o.Budget = uint64_t{1} << 30;
  o.Repeats.Window = window;
  return o;
}

BlockOptions SmallFragmentOptions(uint32_t blockSize, uint32_t threads) {
  BlockOptions o = FastBlockOptions(blockSize, SmallFragments.Window, threads);
  o.Repeats = SmallFragments;
  return o;
}

Encoded EncodeInMemory(const Bytes& input, const BlockOptions& o) {
  Encoded e;
  ByteSource in;
  MemorySource(in, input.data(), input.size());
  uint8_t buffer[4096];
  ByteSink out;
  VectorSink(out, e.Packed, buffer, sizeof buffer);
  e.Ok = EncodeBlocks(o, in, out, BlockEvents{}, e.Totals, e.Result);
  return e;
}

Bytes HandMadeStream(const StreamHeader& given, const std::vector<HandBlock>& blocks, ModelSettings model,
                     uint8_t listCoding) {
  model.MemLimitMb = given.MemLimitMb;
  StreamHeader h = given;
  if (h.Version != FormatVersion1 && h.OptionSets.empty())
    h.OptionSets = {
        {model.MaxOrder1, model.MaxOrder2, static_cast<uint16_t>(model.sMaxOrder1), model.NoPathCompression}};
  FrameWriter w;
  Bytes packed = StartStream(w, h);
  Bytes original;  // of the stream so far
  for (const HandBlock& b : blocks) {
    const size_t start = original.size();
    uint64_t taken = 0;
    for (const CopyEntry& c : b.Copies) {
      const uint64_t position = std::min<uint64_t>(c.Position, b.Literal.size());
      original.insert(original.end(), b.Literal.begin() + taken, b.Literal.begin() + position);
      taken = position;
      const uint64_t d = original.size();
      // Byte by byte, so that a run repeats its own first bytes.
      for (uint64_t i = 0; i < c.Length; i++) original.push_back(c.Source < d ? original[c.Source + i] : 0);
    }
    original.insert(original.end(), b.Literal.begin() + taken, b.Literal.end());
    ModelSettings own = model;
    if (b.Set >= 0) {
      const OptionSet& o = h.OptionSets.at(static_cast<size_t>(b.Set));
      own.MaxOrder1 = o.MaxOrder1;
      own.MaxOrder2 = o.MaxOrder2;
      own.sMaxOrder1 = o.sMaxOrder1;
      own.NoPathCompression = o.NoPathCompression;
    }
    Bytes payload;
    BlockCoding coding;
    EXPECT_TRUE(
        EncodeBlock(own, b.Literal.data(), static_cast<uint32_t>(b.Literal.size()), payload, nullptr, nullptr, coding))
        << coding.Result.Message;
    const CopyList list = CodeCopyList(listCoding, b.Copies.data(), b.Copies.size(), start);
    BlockRecord r =
        DescribeBlock(static_cast<uint32_t>(b.Literal.size()), b.Copies.data(), b.Copies.size(), list, payload.data(),
                      payload.size(), Checksum64(&original[start], original.size() - start));
    r.OptionSetIndex = static_cast<uint8_t>(std::max(b.Set, 0));
    uint8_t record[MaxBlockRecordSize];
    AppendBlock(w, r, record);
    packed.insert(packed.end(), record, record + BlockRecordSize(r.Version));
    packed.insert(packed.end(), list.Bytes.begin(), list.Bytes.end());
    packed.insert(packed.end(), payload.begin(), payload.end());
  }
  Bytes end = FinishStream(w);
  packed.insert(packed.end(), end.begin(), end.end());
  return packed;
}

void Reseal(uint8_t* record, size_t sizeBefore) {
  uint32_t sum = RecordChecksum(record, sizeBefore);
  for (int i = 0; i < 4; i++) record[sizeBefore + i] = static_cast<uint8_t>(sum >> (8 * i));
}

namespace {

bool ReadBackFromVector(void* context, uint64_t offset, void* dst, size_t n) {
  const Bytes& b = *static_cast<const Bytes*>(context);
  if (offset > b.size() || b.size() - offset < n) return false;
  std::memcpy(dst, b.data() + offset, n);
  return true;
}

}  // namespace

Decoded DecodeInMemory(const Bytes& packed, bool readBack, uint32_t threads, uint64_t budget) {
  Decoded d;
  ByteSource in;
  MemorySource(in, packed.data(), packed.size());
  uint8_t buffer[4096];
  ByteSink out;
  VectorSink(out, d.Original, buffer, sizeof buffer);
  DecodeOptions o;
  o.Threads = threads;
  o.Budget = budget;
  if (readBack) {
    o.ReadBack = ReadBackFromVector;
    o.ReadBackContext = &d.Original;
  }
  d.Ok = DecodeBlocks(o, nullptr, 0, in, out, BlockEvents{}, d.Totals, d.Result);
  FinishSink(out);
  return d;
}

PackedFile FileOf(const Bytes& packed) { return {ReadBackFromVector, const_cast<Bytes*>(&packed), packed.size()}; }

int ReadAtBytes(void* opaque, uint64_t offset, void* bytes, size_t n) {
  return ReadBackFromVector(opaque, offset, bytes, n) ? 0 : -1;
}

Alone DecodeAlone(const Bytes& packed, uint64_t index) {
  Alone a;
  std::vector<StreamInfo> streams;
  if (ListStreams(FileOf(packed), streams).Ok()) {
    uint64_t first = 0;
    for (const StreamInfo& s : streams) {
      if (index >= first && index - first < s.Blocks.size())
        a.Original.resize(s.Blocks[index - first].Record.OriginalLength);
      first += s.Blocks.size();
    }
  }
  vorl_ctx* ctx = vorl_create();
  size_t written = 0;
  a.Status = vorl_decode_block(ctx, ReadAtBytes, const_cast<Bytes*>(&packed), packed.size(), index, a.Original.data(),
                               a.Original.size(), &written);
  a.Message = vorl_last_message(ctx);
  vorl_free(ctx);
  a.Original.resize(written);
  return a;
}

std::vector<PackedBlock> PackedBlocks(const Bytes& packed) {
  std::vector<StreamInfo> streams;
  FrameStatus s = ListStreams(FileOf(packed), streams);
  EXPECT_TRUE(s.Ok()) << s.Message;
  std::vector<PackedBlock> blocks;
  for (const StreamInfo& stream : streams) {
    for (const BlockInfo& info : stream.Blocks) {
      PackedBlock b;
      b.Info = info;
      b.Window = stream.Header.Window;
      Bytes body;
      s = ReadBlockBody(FileOf(packed), stream.Header, OrderLimit{}, info, body, b.Copies);
      EXPECT_TRUE(s.Ok()) << s.Message;
      if (!s.Ok()) return {};
      b.Payload.assign(body.begin() + static_cast<std::ptrdiff_t>(CopyListLength(info.Record)), body.end());
      blocks.push_back(std::move(b));
    }
  }
  return blocks;
}

std::vector<PlacedCopy> PlacedCopies(const std::vector<PackedBlock>& blocks) {
  std::vector<PlacedCopy> placed;
  for (const PackedBlock& b : blocks) {
    uint64_t copied = 0;
    for (const CopyEntry& c : b.Copies) {
      placed.push_back({b.Info.Place.Index, CopyDestination(b.Info, c, copied), c.Source, c.Length});
      copied += c.Length;
    }
  }
  return placed;
}

Bytes LiteralBytes(const PackedBlock& b, const Bytes& original) {
  const uint64_t start = b.Info.Place.OriginalOffset;
  Bytes literal;
  uint64_t at = start;  // in the original, where the next literal run begins
  uint64_t taken = 0;   // literal bytes so far
  for (const CopyEntry& c : b.Copies) {
    uint64_t run = c.Position - taken;
    literal.insert(literal.end(), original.begin() + at, original.begin() + at + run);
    taken += run;
    at += run + c.Length;
  }
  literal.insert(literal.end(), original.begin() + at, original.begin() + start + b.Info.Record.OriginalLength);
  return literal;
}

}  // namespace vorltest
