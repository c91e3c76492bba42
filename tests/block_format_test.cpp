// The block format end to end, through the encoder, the decoder and the
// reader of single blocks as they are built, and through the tool where the
// console or the files matter: the same bytes whatever the threads, damage
// found where it lies with what came before it written, concatenated files,
// blocks decoded alone, decoding into files and pipes, and memory bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "test_support.h"
#include "vorl.h"

namespace {

using namespace vorltest;

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB;

// Fragments small enough to repeat many times in a 64 KiB window.
constexpr RepeatOptions SmallFragments{64 * KiB, 256, 1024, 4096};

BlockOptions Options(uint32_t blockSize, uint32_t threads = 2) {
  BlockOptions o = FastBlockOptions(blockSize, SmallFragments.Window, threads);
  o.Repeats = SmallFragments;
  return o;
}

// Known repeats within the window, four letters wide.
Bytes RepeatingInput(size_t size, uint32_t seed) {
  return WithRepeats(size, SmallFragments.Window, 4 * KiB, 32 * KiB, seed, 4).Data;
}

Bytes Slice(const Bytes& b, uint64_t offset, uint64_t length) {
  return Bytes(b.begin() + offset, b.begin() + offset + length);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

int ReadAtBytes(void* opaque, uint64_t offset, void* bytes, size_t n) {
  const Bytes& b = *static_cast<const Bytes*>(opaque);
  if (offset > b.size() || b.size() - offset < n) return -1;
  std::memcpy(bytes, b.data() + offset, n);
  return 0;
}

std::vector<vorl_block_info> ListBlocks(const Bytes& packed) {
  vorl_ctx* ctx = vorl_create();
  size_t count = 0;
  EXPECT_EQ(vorl_list_blocks(ctx, ReadAtBytes, const_cast<Bytes*>(&packed), packed.size(), nullptr, 0, &count),
            VORL_OK);
  std::vector<vorl_block_info> blocks(count);
  for (vorl_block_info& b : blocks) b.size = sizeof b;
  EXPECT_EQ(vorl_list_blocks(ctx, ReadAtBytes, const_cast<Bytes*>(&packed), packed.size(), blocks.data(), blocks.size(),
                             &count),
            VORL_OK)
      << vorl_last_message(ctx);
  vorl_free(ctx);
  return blocks;
}

// The line of `console` that begins with `start`, without its end.
std::string LineStarting(const std::string& console, const std::string& start) {
  size_t at = console.find(start);
  if (at == std::string::npos) return "";
  return console.substr(at, console.find('\n', at) - at);
}

vorl_ctx* SingleStreamContext(const ModelSettings& m) {
  vorl_ctx* ctx = vorl_create();
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MAX_ORDER, m.MaxOrder1), VORL_OK);
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MAX_PATH_ORDER, m.MaxOrder2), VORL_OK);
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MEMORY_LIMIT_MB, m.MemLimitMb), VORL_OK);
  return ctx;
}

Bytes SingleStream(vorl_ctx* ctx, const Bytes& input) {
  Bytes packed(vorl_encode_bound(input.size()));
  size_t written = 0;
  EXPECT_EQ(vorl_encode(ctx, packed.data(), packed.size(), &written, input.data(), input.size()), VORL_OK);
  packed.resize(written);
  return packed;
}

// ---- The same bytes whatever the threads -----------------------------------

// The threads and the budget decide only how many blocks are in flight; each
// block's payload is the single-stream file of its literal bytes, as the
// single-stream encoder writes it.
TEST(BlockBytes, IndependentOfThreadsAndBudget) {
  const Bytes input = RepeatingInput(400 * KiB, 1);
  const BlockOptions one = Options(16 * KiB, 1);
  Encoded reference = EncodeInMemory(input, one);
  ASSERT_TRUE(reference.Ok) << reference.Result.Message;
  ASSERT_GT(reference.Totals.CopiedBytes, input.size() / 5);
  for (uint32_t threads : {2u, 7u}) {
    Encoded e = EncodeInMemory(input, Options(16 * KiB, threads));
    EXPECT_TRUE(e.Packed == reference.Packed) << threads << " threads";
    EXPECT_LE(e.Totals.ThreadsRan, threads);
  }
  BlockOptions twoAtOnce = Options(16 * KiB, 7);
  twoAtOnce.Budget = 2 * BlockNeed(twoAtOnce.Model.MemLimitMb) + RepeatFinder::MemoryBytes(twoAtOnce.Repeats);
  Encoded narrow = EncodeInMemory(input, twoAtOnce);
  EXPECT_TRUE(narrow.Packed == reference.Packed);
  EXPECT_LE(narrow.Totals.ThreadsRan, 2u);

  std::vector<StoredBlock> blocks = StoredBlocks(reference.Packed);
  ASSERT_GT(blocks.size(), 10u);
  vorl_ctx* ctx = SingleStreamContext(one.Model);
  size_t withCopies = 0;
  for (const StoredBlock& b : blocks) {
    withCopies += !b.Copies.empty();
    EXPECT_TRUE(b.Payload == SingleStream(ctx, LiteralBytes(b, input))) << "block " << b.Info.Place.Index;
  }
  vorl_free(ctx);
  EXPECT_GT(withCopies, 3u);
}

// ---- The listing -------------------------------------------------------------

// The copied share that the listing shows is what the encoder reported, and
// what the library lists block by block; blocks without copies say nothing of them.
TEST(BlockListing, ShowsTheCopiedShare) {
  ScratchDir dir;
  const Bytes a = Novel(40 * KiB, 1, 4);
  WriteFile(dir.Path + "/in", Text(Join({a, Novel(10 * KiB, 2, 4), a, Novel(5 * KiB, 3, 4)})));
  ToolResult encoded = RunTool({"/k16", "/w64", "/o3", "/do8", "/j2", "/u1000", "in", "in.v"}, dir.Path);
  ASSERT_EQ(encoded.Status, 0) << encoded.Out;
  std::string reported = LineStarting(encoded.Out, "Copied: ");
  uint64_t copied = 0, copies = 0, modelled = 0;
  ASSERT_EQ(std::sscanf(reported.c_str(), "Copied: %" SCNu64 " bytes in %" SCNu64 " copies; modelled: %" SCNu64,
                        &copied, &copies, &modelled),
            3)
      << reported;
  ASSERT_GT(copied, 0u);

  ToolResult listed = RunTool({"/l", "in.v"}, dir.Path);
  ASSERT_EQ(listed.Status, 0) << listed.Out;
  char share[160];
  std::snprintf(share, sizeof share,
                "Copied: %" PRIu64 " bytes in %" PRIu64 " copies (%.1f%% of the original); modelled: %" PRIu64 " bytes",
                copied, copies, copied * 100.0 / (copied + modelled), modelled);
  EXPECT_EQ(LineStarting(listed.Out, "Copied: "), share) << listed.Out;
  std::vector<vorl_block_info> blocks = ListBlocks(BytesOf(ReadFile(dir.Path + "/in.v")));
  EXPECT_EQ(LineStarting(listed.Out, "Stream 0: "), "Stream 0: " + std::to_string(blocks.size()) +
                                                        " blocks of up to 16Kb, " + std::to_string(copied + modelled) +
                                                        " bytes from offset 0, repeats within 64Kb")
      << listed.Out;
  uint64_t listedCopied = 0;
  for (const vorl_block_info& b : blocks) {
    std::string line = LineStarting(listed.Out, "  block " + std::to_string(b.index) + ": ");
    if (b.copied_bytes == 0) {
      EXPECT_EQ(line.find(" copied in "), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(", " + std::to_string(b.copied_bytes) + " copied in "), std::string::npos) << line;
    }
    listedCopied += b.copied_bytes;
  }
  EXPECT_EQ(listedCopied, copied);

  ToolResult off = RunTool({"/k16", "/w0", "/o3", "/do8", "/u1000", "in", "off.v"}, dir.Path);
  ASSERT_EQ(off.Status, 0) << off.Out;
  listed = RunTool({"/l", "off.v"}, dir.Path);
  EXPECT_NE(listed.Out.find("\nCopied: 0 bytes in 0 copies (0.0% of the original); modelled: "), std::string::npos)
      << listed.Out;
  EXPECT_NE(listed.Out.find(" bytes from offset 0, no repeat stage\n"), std::string::npos) << listed.Out;
}

// ---- Damage, found by the decoder where it lies ----------------------------

// A packed file of a few blocks, block 1 with copies, and where its parts lie.
struct Sample {
  Bytes Input, Packed;
  std::vector<StoredBlock> Blocks;
  uint64_t EndRecord = 0;  // packed offset of the end record
};

const Sample& DamageSample() {
  static const Sample sample = [] {
    Sample s;
    // Block 0 is 16 KiB of a and novel bytes; block 1 holds the copy of a.
    const Bytes a = Novel(10 * KiB, 11, 4);
    s.Input = Join({a, Novel(20 * KiB, 12, 4), a, Novel(30 * KiB, 13, 4)});
    Encoded e = EncodeInMemory(s.Input, Options(16 * KiB));
    EXPECT_TRUE(e.Ok) << e.Result.Message;
    s.Packed = e.Packed;
    s.Blocks = StoredBlocks(s.Packed);
    const StoredBlock& last = s.Blocks.back();
    s.EndRecord = last.Info.PackedOffset + PackedSize(last.Info.Record);
    return s;
  }();
  return sample;
}

uint64_t RecordField(const StoredBlock& b, size_t offset) { return b.Info.PackedOffset + offset; }

std::string BlockName(const StoredBlock& b) {
  return "block " + std::to_string(b.Info.Place.Index) + " at original offset " +
         std::to_string(b.Info.Place.OriginalOffset) + ": ";
}

// A changed byte in each part of the file ends the decoding at the part it
// lies in, every block before it written and none after: the blocks decode
// on several threads, but are written in order. A change that a record's own
// checksum cannot see (the record sealed again) is found by the next check.
TEST(BlockDamage, FoundWhereItLiesWithTheBlocksBeforeWritten) {
  const Sample& s = DamageSample();
  ASSERT_GE(s.Blocks.size(), 4u);
  const StoredBlock& b1 = s.Blocks[1];
  ASSERT_FALSE(b1.Copies.empty());
  const uint64_t body1 = RecordField(b1, BlockRecordSize), payload1 = body1 + b1.Copies.size() * CopyEntrySize;
  struct Case {
    const char* Name;
    uint64_t Offset;      // of the byte changed
    bool ResealRecord;    // the record's own checksum made right again
    size_t Block;         // the first block not written; the count of blocks when all are
    std::string Message;  // what the message says after "Wrong data: "
  };
  const size_t all = s.Blocks.size();
  const std::string end = "end record at packed offset " + std::to_string(s.EndRecord) + ": ";
  const Case cases[] = {
      {"the header's block size", 13, false, 0, "stream header at packed offset 0: checksum does not match"},
      {"a literal length", RecordField(b1, 4), false, 1, BlockName(b1) + "record checksum does not match"},
      {"an original length", RecordField(b1, 16), false, 1, BlockName(b1) + "record checksum does not match"},
      {"a literal length, sealed", RecordField(b1, 4), true, 1, BlockName(b1) + "literal length 16388 exceeds the block size 16384"},
      {"an original length, sealed", RecordField(b1, 16), true, 1, BlockName(b1) + "copies hold "},
      {"an original checksum, sealed", RecordField(b1, 36), true, 1,
       BlockName(b1) + "original checksum does not match"},
      {"a packed checksum, sealed", RecordField(b1, 44), true, 1, BlockName(b1) + "packed checksum does not match"},
      {"a copy's source", body1 + 12, false, 1, BlockName(b1) + "packed checksum does not match"},
      {"a payload byte", payload1 + 30, false, 1, BlockName(b1) + "packed checksum does not match"},
      {"the last block's payload", s.EndRecord - 1, false, all - 1,
       BlockName(s.Blocks.back()) + "packed checksum does not match"},
      {"the end record's count", s.EndRecord + 8, false, all, end + "block count "},
      {"the end record's index", s.EndRecord + 30, false, all, end + "checksum does not match"},
      {"the footer", s.Packed.size() - 10, false, all, "footer at packed offset "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes damaged = s.Packed;
    damaged[c.Offset] ^= 0x04;
    if (c.ResealRecord) Reseal(&damaged[b1.Info.PackedOffset], BlockRecordSize - 4);
    Decoded d = DecodeInMemory(damaged, false, 4);
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Result.Status, StatusWrongData);
    EXPECT_EQ(std::string(d.Result.Message).rfind("\nWrong data: " + c.Message, 0), 0u) << d.Result.Message;
    const uint64_t written = c.Block == all ? s.Input.size() : s.Blocks[c.Block].Info.Place.OriginalOffset;
    EXPECT_TRUE(d.Original == Slice(s.Input, 0, written)) << d.Original.size() << " bytes written";
  }
}

// A file cut short at any block's start, or inside its end record or footer,
// writes the blocks before the cut and says where it stops.
TEST(BlockDamage, TruncationAtEveryBlockBoundaryAndInTheEnd) {
  const Sample& s = DamageSample();
  std::vector<std::pair<uint64_t, size_t>> cuts;  // length kept, blocks before
  for (size_t i = 0; i < s.Blocks.size(); i++) cuts.push_back({s.Blocks[i].Info.PackedOffset, i});
  for (uint64_t in : {uint64_t{0}, uint64_t{1}, uint64_t{RecordHeadSize}, EndRecordSize(s.Blocks.size()) - 1,
                      EndRecordSize(s.Blocks.size()) + FooterSize - 1})
    cuts.push_back({s.EndRecord + in, s.Blocks.size()});
  for (auto [kept, before] : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(kept));
    Decoded d = DecodeInMemory(Slice(s.Packed, 0, kept), false, 3);
    EXPECT_EQ(d.Result.Status, StatusWrongData);
    EXPECT_NE(std::string(d.Result.Message).find("packed file is truncated"), std::string::npos) << d.Result.Message;
    const uint64_t written = before == s.Blocks.size() ? s.Input.size() : s.Blocks[before].Info.Place.OriginalOffset;
    EXPECT_TRUE(d.Original == Slice(s.Input, 0, written)) << d.Original.size() << " bytes written";
  }
}

// The tool prints the message and keeps what it wrote before the damage.
TEST(BlockDamage, ToolKeepsTheBlocksBeforeTheDamage) {
  const Sample& s = DamageSample();
  ScratchDir dir;
  Bytes damaged = s.Packed;
  damaged[s.Blocks[2].Info.PackedOffset + BlockRecordSize + 40] ^= 0x80;
  WriteFile(dir.Path + "/p", Text(damaged));
  ToolResult r = RunTool({"/decode", "/j3", "p", "out"}, dir.Path);
  EXPECT_EQ(r.Status, 246);
  EXPECT_NE(r.Out.find("\nWrong data: " + BlockName(s.Blocks[2]) + "packed checksum does not match.\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(ReadFile(dir.Path + "/out"), Text(Slice(s.Input, 0, s.Blocks[2].Info.Place.OriginalOffset)));
}

// ---- Concatenated files, and blocks decoded alone -----------------------------

Bytes DecodeBlock(const Bytes& packed, uint64_t index, int* status, std::string* message = nullptr) {
  vorl_ctx* ctx = vorl_create();
  Bytes out(8 * 16 * KiB);
  size_t written = 0;
  *status = vorl_decode_block(ctx, ReadAtBytes, const_cast<Bytes*>(&packed), packed.size(), index, out.data(),
                              out.size(), &written);
  if (message != nullptr) *message = vorl_last_message(ctx);
  vorl_free(ctx);
  out.resize(written);
  return out;
}

// Two streams one after the other, with different block sizes and windows,
// each with copies that reach into earlier blocks: they decode as one, the
// listing walks both, and every block decodes alone into its own bytes.
TEST(BlockConcatenation, DecodesAsOneAndEachBlockAlone) {
  const Bytes first = RepeatingInput(300 * KiB, 2), second = RepeatingInput(200 * KiB, 3);
  BlockOptions other = Options(8 * KiB);
  other.Repeats.Window = 32 * KiB;
  Encoded a = EncodeInMemory(first, Options(16 * KiB)), b = EncodeInMemory(second, other);
  ASSERT_TRUE(a.Ok && b.Ok);
  const Bytes both = Join({a.Packed, b.Packed}), original = Join({first, second});

  vorl_ctx* ctx = vorl_create();
  Bytes restored(original.size() + 1);
  size_t written = 0;
  EXPECT_EQ(vorl_decode(ctx, restored.data(), restored.size(), &written, both.data(), both.size()), VORL_OK)
      << vorl_last_message(ctx);
  vorl_free(ctx);
  restored.resize(written);
  EXPECT_TRUE(restored == original);

  std::vector<vorl_block_info> listed = ListBlocks(both);
  std::vector<StoredBlock> stored = StoredBlocks(both);
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(FileOf(both), streams).Ok());
  ASSERT_EQ(listed.size(), stored.size());
  ASSERT_EQ(listed.size(), a.Totals.Blocks + b.Totals.Blocks);
  size_t reachingBack = 0, spanning = 0;
  uint64_t offset = 0;
  for (size_t i = 0; i < listed.size(); i++) {
    const vorl_block_info& info = listed[i];
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(info.index, i);
    EXPECT_EQ(info.stream, i < a.Totals.Blocks ? 0u : 1u);
    EXPECT_EQ(info.original_offset, offset);
    offset += info.original_length;
    const StreamInfo& stream = streams[info.stream];
    const uint64_t start = stored[i].Info.OffsetInStream;
    for (const CopyEntry& c : stored[i].Copies) {
      if (c.Source >= start) continue;
      reachingBack++;
      spanning += FindBlock(stream, c.Source) != FindBlock(stream, std::min(c.Source + c.Length, start) - 1);
    }
    int status = 0;
    std::string message;
    Bytes alone = DecodeBlock(both, i, &status, &message);
    EXPECT_EQ(status, VORL_OK) << message;
    EXPECT_TRUE(alone == Slice(original, info.original_offset, info.original_length));
  }
  EXPECT_EQ(offset, original.size());
  EXPECT_GT(reachingBack, 5u);
  EXPECT_GT(spanning, 0u);  // a source across two earlier blocks

  ScratchDir dir;
  WriteFile(dir.Path + "/both", Text(both));
  ToolResult l = RunTool({"/l", "both"}, dir.Path);
  EXPECT_EQ(l.Status, 0);
  EXPECT_NE(l.Out.find("both: block format, version 1, XXH3-64 checksums, 2 streams\n"), std::string::npos) << l.Out;
  EXPECT_NE(l.Out.find("\nStream 1: " + std::to_string(b.Totals.Blocks) + " blocks of up to 8Kb, " +
                       std::to_string(second.size()) + " bytes from offset " + std::to_string(first.size()) +
                       ", repeats within 32Kb\n"),
            std::string::npos)
      << l.Out;
  EXPECT_NE(l.Out.find("\nBlocks: " + std::to_string(listed.size()) + "\n"), std::string::npos) << l.Out;
}

}  // namespace
