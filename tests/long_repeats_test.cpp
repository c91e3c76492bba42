// The long-repeat stage end to end: copies made by the encoder at every kind
// of place, restored by the decoder (from its window in memory and by reading
// back what it wrote) and by the reader of single blocks; copies that a packed
// file states wrongly refused, naming the block and the copy; and known long
// repeats copied almost whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "block_support.h"
#include "frame/block_checks.h"
#include "vorl.h"

using namespace vorl;

namespace {

using namespace vorltest;

// The length of the first fragment the stage cuts from `bytes`.
uint64_t FirstFragment(const Bytes& bytes) {
  uint64_t first = 0;
  auto take = [](void* into, const Segment& s, const uint8_t*) {
    auto& f = *static_cast<uint64_t*>(into);
    if (f == 0) f = s.Length;
  };
  RepeatFinder finder(SmallFragments, SegmentSink{take, &first});
  finder.Feed(bytes.data(), bytes.size());
  finder.Finish();
  return first;
}

// What the copies of one case must show.
using CopyCheck = std::function<void(const std::vector<PlacedCopy>&, const std::vector<PackedBlock>&)>;

struct CopyCase {
  const char* Name;
  Bytes Input;
  uint32_t BlockSize;
  CopyCheck Check;
};

// Every copy repeats bytes wholly before it, within the window, and counts
// among the bytes copied; every block holds at most the block size of
// literal bytes and eight of original bytes.
void CheckLayout(const std::vector<PlacedCopy>& copies, const std::vector<PackedBlock>& blocks, uint32_t blockSize,
                 uint64_t copiedTotal) {
  uint64_t copied = 0;
  for (const PlacedCopy& c : copies) {
    EXPECT_LE(c.Source + c.Length, c.Destination);
    EXPECT_LE(c.Destination - c.Source, SmallFragments.Window);
    copied += c.Length;
  }
  EXPECT_EQ(copied, copiedTotal);
  for (const PackedBlock& b : blocks) {
    EXPECT_LE(b.Info.Record.LiteralLength, blockSize);
    EXPECT_LE(b.Info.Record.OriginalLength, 8 * uint64_t{blockSize});
    EXPECT_EQ(HasCopyList(b.Info.Record.Kind), !b.Copies.empty());
  }
}

TEST(LongRepeats, CopiesEndToEnd) {
  const Bytes a = Novel(10 * KiB, 1, 4);
  const Bytes tail = Novel(2 * KiB, 3, 4);
  const Bytes novel16 = Novel(16 * KiB, 4, 4);
  const Bytes f(novel16.begin(), novel16.begin() + FirstFragment(novel16));
  const Bytes edge = Novel(16 * KiB, 5, 4);
  const Bytes edgeGap = Novel(SmallFragments.Window - edge.size(), 6, 4);
  const Bytes long60 = Novel(60 * KiB, 7, 4);

  auto hasCopyFrom = [](uint64_t block, uint64_t sourceBelow) {
    return [=](const std::vector<PlacedCopy>& copies, const std::vector<PackedBlock>&) {
      EXPECT_TRUE(std::any_of(copies.begin(), copies.end(),
                              [&](const PlacedCopy& c) { return c.Block == block && c.Source < sourceBelow; }));
    };
  };
  const CopyCase cases[] = {
      {"in the first block", Join({a, Novel(4 * KiB, 8, 4), a, tail}), 64 * KiB, hasCopyFrom(0, a.size())},
      // Block 0 closes after 16 KiB; block 1 copies a from it.
      {"across blocks", Join({a, Novel(20 * KiB, 9, 4), a, tail}), 16 * KiB, hasCopyFrom(1, a.size())},
      // Each occurrence after the first copies the first one, the latest
      // literal one; their sources are not consecutive, so none merge. The
      // last ones follow the last literal byte: the last block holds them.
      {"a run of identical fragments", Repeat(f, 40 * KiB / f.size()), 16 * KiB,
       [&](const std::vector<PlacedCopy>& copies, const std::vector<PackedBlock>& blocks) {
         ASSERT_EQ(copies.size(), 40 * KiB / f.size() - 1);
         for (size_t i = 0; i < copies.size(); i++) {
           EXPECT_EQ(copies[i].Destination, (i + 1) * f.size());
           EXPECT_EQ(copies[i].Source, 0u);
           EXPECT_EQ(copies[i].Length, f.size());
         }
         const PackedBlock& last = blocks.back();
         EXPECT_EQ(copies.back().Block, last.Info.Place.Index);
         EXPECT_EQ(last.Copies.back().Position, last.Info.Record.LiteralLength);
       }},
      // Exactly the window back: copied, from the decoder's window too.
      {"at the window's edge", Join({edge, edgeGap, edge, tail}), 16 * KiB,
       [&](const std::vector<PlacedCopy>& copies, const std::vector<PackedBlock>&) {
         ASSERT_FALSE(copies.empty());
         uint64_t copied = 0;
         for (const PlacedCopy& c : copies) {
           EXPECT_EQ(c.Destination - c.Source, SmallFragments.Window);
           copied += c.Length;
         }
         EXPECT_GE(copied, edge.size() - 2 * SmallFragments.MaxFragment);
       }},
      {"one byte beyond the window", Join({edge, edgeGap, Novel(1, 10, 4), edge, tail}), 16 * KiB,
       [](const std::vector<PlacedCopy>& copies, const std::vector<PackedBlock>&) { EXPECT_TRUE(copies.empty()); }},
      // Blocks close at 8 block sizes of original bytes: the copy of 60 KiB
      // is cut, and a block of copies alone has no literal byte.
      {"longer than eight blocks", Join({long60, long60, tail}), 2 * KiB,
       [](const std::vector<PlacedCopy>&, const std::vector<PackedBlock>& blocks) {
         EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const PackedBlock& b) {
           return b.Info.Record.LiteralLength == 0 && b.Info.Record.OriginalLength == 16 * KiB;
         }));
       }},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Encoded e = EncodeInMemory(c.Input, SmallFragmentOptions(c.BlockSize));
    ASSERT_TRUE(e.Ok) << e.Result.Message;
    std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
    std::vector<PlacedCopy> copies = PlacedCopies(blocks);
    CheckLayout(copies, blocks, c.BlockSize, e.Totals.CopiedBytes);
    c.Check(copies, blocks);
    for (bool readBack : {false, true}) {
      Decoded d = DecodeInMemory(e.Packed, readBack);
      EXPECT_TRUE(d.Ok) << d.Result.Message;
      EXPECT_TRUE(d.Original == c.Input) << (readBack ? "read back" : "from the window");
      EXPECT_EQ(d.Totals.CopiedBytes, e.Totals.CopiedBytes);
    }
    for (const PackedBlock& b : blocks) {
      Alone alone = DecodeAlone(e.Packed, b.Info.Place.Index);
      EXPECT_EQ(alone.Status, VORL_OK) << alone.Message;
      EXPECT_TRUE(alone.Original == Slice(c.Input, b.Info.Place.OriginalOffset, b.Info.Record.OriginalLength))
          << "block " << b.Info.Place.Index << " alone";
    }
  }
}

// ---- Copies stated wrongly ---------------------------------------------------

// A stream of three blocks under a window of 4096 bytes: 5000 literal bytes,
// then 100 with `copy`, then 300.
Bytes StreamWithCopy(const CopyEntry& copy) {
  StreamHeader h;
  h.BlockSize = 8 * KiB;
  h.MemLimitMb = static_cast<uint16_t>(DefaultBlockMemLimitMb(h.BlockSize));
  h.Window = 4096;
  return HandMadeStream(h, {{Novel(5000, 20, 4), {}}, {Novel(100, 21, 4), {copy}}, {Novel(300, 22, 4), {}}},
                        FastBlockOptions(h.BlockSize, h.Window).Model);
}

// A copy whose checksums are sound but whose source lies outside what it may
// repeat ends the decoding at its block, naming the block and the copy, with
// the block before it written; the reader of that block alone refuses it too,
// while the next block, which has no copy, still decodes alone.
TEST(LongRepeats, WrongCopiesRefusedByTheDecoder) {
  struct Case {
    const char* Name;
    CopyEntry Copy;
    const char* Message;  // after "block 1 at original offset 5000: "; empty: valid
  };
  const Case cases[] = {
      {"within the window", {0, 1000, 4000}, ""},
      {"past the window",
       {0, 100, 0},
       "copy 0 to stream offset 5000 reaches back 5000 bytes, beyond the window of 4096"},
      {"before the stream's start",
       {0, 100, UINT64_MAX - 99},
       "copy 0 to stream offset 5000 has its source 18446744073709551516 not before it"},
      {"past what is decoded", {0, 100, 4950}, "copy 0 to stream offset 5000 overlaps its source 4950 (length 100)"},
      {"at its own destination", {50, 100, 5050}, "copy 0 to stream offset 5050 has its source 5050 not before it"},
      {"past the literal bytes", {101, 10, 4000}, "copy 0 stands past the block's 100 literal bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes packed = StreamWithCopy(c.Copy);
    const bool valid = *c.Message == 0;
    const std::string message = std::string("\nWrong data: block 1 at original offset 5000: ") + c.Message + ".";
    Decoded whole = DecodeInMemory(packed);
    for (bool readBack : {false, true}) {
      Decoded d = DecodeInMemory(packed, readBack);
      EXPECT_EQ(d.Ok, valid);
      if (!valid) {
        EXPECT_EQ(d.Result.Status, StatusWrongData);
        EXPECT_EQ(d.Result.Message, message);
        EXPECT_EQ(d.Original.size(), 5000u);
      }
    }
    Alone alone = DecodeAlone(packed, 1);
    EXPECT_EQ(alone.Status, valid ? VORL_OK : VORL_ERROR_DATA);
    if (valid) {
      EXPECT_TRUE(alone.Original == Slice(whole.Original, 5000, 1100));
    } else {
      EXPECT_EQ(alone.Message, message);
    }
    EXPECT_EQ(DecodeAlone(packed, 2).Status, VORL_OK);
  }
}

// Copies never chain, so a block decoded alone takes its sources from the
// literal bytes of earlier blocks. A file whose copy repeats bytes that an
// earlier block copies is refused, in order as alone, with the same message
// and the blocks before it written.
TEST(LongRepeats, SourceInCopiedBytesRefusedInOrderAndAlone) {
  StreamHeader h;
  h.BlockSize = 8 * KiB;
  h.MemLimitMb = static_cast<uint16_t>(DefaultBlockMemLimitMb(h.BlockSize));
  h.Window = 4096;
  // Block 1 copies 1000 bytes to stream offsets 5100..6100; block 2 copies
  // from offset 5200, inside them.
  const Bytes packed = HandMadeStream(
      h, {{Novel(5000, 30, 4), {}}, {Novel(100, 31, 4), {{100, 1000, 3000}}}, {Novel(50, 32, 4), {{50, 500, 5200}}}},
      FastBlockOptions(h.BlockSize, h.Window).Model);
  const char* message =
      "\nWrong data: block 2 at original offset 6100: copy 0 has its source at stream offset 5200 in bytes "
      "that block 1 copies.";
  for (bool readBack : {false, true}) {
    Decoded d = DecodeInMemory(packed, readBack);
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Result.Status, StatusWrongData);
    EXPECT_EQ(d.Result.Message, std::string(message));
    ASSERT_EQ(d.Original.size(), 6100u);
  }
  Alone one = DecodeAlone(packed, 1);
  EXPECT_EQ(one.Status, VORL_OK) << one.Message;
  Alone two = DecodeAlone(packed, 2);
  EXPECT_EQ(two.Status, VORL_ERROR_DATA);
  EXPECT_EQ(two.Message, message);
}

// ---- Runs ----------------------------------------------------------------------

// A copy over its own destination (a compact list's run) repeats its first
// d - s bytes, which lie in literal bytes of its block or of one before it,
// at most the window back: every reader restores it, in order and alone. Its
// pattern in copied bytes is refused as any chained source, and the same copy
// in a list of fixed entries as an overlap.
TEST(LongRepeats, RunsRestoredByEveryReader) {
  StreamHeader h;
  h.BlockSize = 8 * KiB;
  h.MemLimitMb = static_cast<uint16_t>(DefaultBlockMemLimitMb(h.BlockSize));
  h.Window = 4096;
  struct Case {
    const char* Name;
    std::vector<CopyEntry> Copies;  // of block 1, at stream offset 5000
    uint8_t Coding;
    const char* Message;  // of block 1's refusal; empty: valid
  };
  const Case cases[] = {
      {"a byte of the block before", {{0, 3000, 4999}}, CopyCodingCompact, ""},
      {"at the window's edge", {{0, 9000, 5000 - 4096}}, CopyCodingCompact, ""},
      {"past the window", {{0, 9000, 5000 - 4097}}, CopyCodingCompact, "reaches back 4097 bytes, beyond the window"},
      {"its own block's bytes", {{50, 500, 5010}}, CopyCodingCompact, ""},
      {"across the block's start", {{20, 3000, 4990}}, CopyCodingCompact, ""},
      {"after another run, from its bytes",
       {{0, 100, 4999}, {10, 50, 5090}},
       CopyCodingCompact,
       "copy 1 has its source at stream offset 5090 in bytes that block 1 copies"},
      {"in a list of fixed entries", {{0, 3000, 4999}}, CopyCodingFixed, "overlaps its source 4999 (length 3000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes packed =
        HandMadeStream(h, {{Novel(5000, 20, 4), {}}, {Novel(100, 21, 4), c.Copies}, {Novel(300, 22, 4), {}}},
                       FastBlockOptions(h.BlockSize, h.Window).Model, c.Coding);
    const bool valid = *c.Message == 0;
    for (bool readBack : {false, true}) {
      Decoded d = DecodeInMemory(packed, readBack);
      EXPECT_EQ(d.Ok, valid) << d.Result.Message;
      if (!valid) {
        const std::string m = d.Result.Message;
        EXPECT_EQ(m.rfind("\nWrong data: block 1 at original offset 5000: copy ", 0), 0u) << m;
        EXPECT_NE(m.find(c.Message), std::string::npos) << m;
        continue;
      }
      // The run's bytes, byte by byte from its source on.
      Bytes expected = Slice(d.Original, 0, 5000);
      const Bytes literal = Novel(100, 21, 4);
      uint64_t taken = 0;
      for (const CopyEntry& copy : c.Copies) {
        expected.insert(expected.end(), literal.begin() + taken, literal.begin() + copy.Position);
        taken = copy.Position;
        for (uint64_t i = 0; i < copy.Length; i++) expected.push_back(expected[copy.Source + i]);
      }
      expected.insert(expected.end(), literal.begin() + taken, literal.end());
      EXPECT_TRUE(Slice(d.Original, 0, expected.size()) == expected);
      Alone alone = DecodeAlone(packed, 1);
      ASSERT_EQ(alone.Status, VORL_OK) << alone.Message;
      EXPECT_TRUE(alone.Original == Slice(expected, 5000, expected.size() - 5000));
    }
  }
}

// Runs the encoder finds: one of a byte through many blocks, each block after
// the first beginning with the byte again as a literal byte, which its run
// repeats; and a run of a pattern of four bytes. Every reader restores them.
TEST(LongRepeats, RunsThroughBlocks) {
  const Bytes input = Join({Novel(3000, 50, 4), Bytes(300 * KiB, 0), Novel(3000, 51, 4),
                            Repeat(Bytes{1, 2, 3, 4}, 20000), Novel(1000, 52, 4)});
  BlockOptions o = FastBlockOptions(4 * KiB, 64 * KiB);
  Encoded e = EncodeInMemory(input, o);
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  EXPECT_LT(e.Packed.size(), 12 * KiB);
  const std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
  ASSERT_GE(blocks.size(), 10u);
  uint64_t runs = 0;
  for (const PackedBlock& b : blocks) {
    SCOPED_TRACE("block " + std::to_string(b.Info.Place.Index));
    EXPECT_LE(b.Info.Record.OriginalLength, 8 * uint64_t{o.BlockSize});
    uint64_t copied = 0;
    for (const CopyEntry& c : b.Copies) {
      const uint64_t d = CopyDestination(b.Info, c, copied);
      copied += c.Length;
      if (c.Length <= d - c.Source) continue;
      runs++;
      // The run's pattern is literal bytes: its block's own after the first.
      EXPECT_LE(d - c.Source, MaxRunDistance);
      if (b.Info.Place.Index > 0) {
        EXPECT_GE(c.Source, b.Info.OffsetInStream);
      }
    }
    Alone alone = DecodeAlone(e.Packed, b.Info.Place.Index);
    ASSERT_EQ(alone.Status, VORL_OK) << alone.Message;
    EXPECT_TRUE(alone.Original == Slice(input, b.Info.OffsetInStream, b.Info.Record.OriginalLength));
  }
  EXPECT_GE(runs, 10u);
  for (bool readBack : {false, true}) {
    Decoded d = DecodeInMemory(e.Packed, readBack);
    ASSERT_TRUE(d.Ok) << d.Result.Message;
    EXPECT_TRUE(d.Original == input);
  }
}

// ---- Known long repeats --------------------------------------------------------

// Repeats of 64 KiB to 4 MiB at random distances within an 8 MiB window, with
// the stage's own fragments: all but their two ends are copied, and the file
// restores its input.
TEST(LongRepeats, KnownRepeatsAreAlmostWhollyCopied) {
  const uint64_t window = 8 * MiB;
  Repeated input = WithRepeats(24 * MiB, window, 64 * KiB, 4 * MiB, 40, 4);
  ASSERT_GT(input.RepeatedBytes, 5 * MiB);
  Encoded e = EncodeInMemory(input.Data, FastBlockOptions(1 * MiB, window, 4));
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  EXPECT_GE(e.Totals.CopiedBytes, input.RepeatedBytes * 95 / 100);
  EXPECT_LE(e.Totals.CopiedBytes, input.RepeatedBytes);
  Decoded d = DecodeInMemory(e.Packed, false, 4);
  EXPECT_TRUE(d.Ok) << d.Result.Message;
  EXPECT_TRUE(d.Original == input.Data);
  EXPECT_EQ(d.Totals.CopiedBytes, e.Totals.CopiedBytes);
}

}  // namespace
