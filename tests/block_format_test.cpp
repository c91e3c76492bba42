// The block format end to end, through the encoder, the decoder and the
// reader of single blocks as they are built, and through the tool where the
// console or the files matter: the same bytes whatever the threads, damage
// found where it lies with what came before it written, concatenated files,
// blocks decoded alone, decoding into files and pipes, and memory bounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "block_support.h"
#include "frame/checksum.h"
#include "frame/verbatim_list.h"
#include "test_support.h"
#include "vorl.h"

namespace {

using namespace vorltest;

// Known repeats within the window, four letters wide.
Bytes RepeatingInput(size_t size, uint32_t seed) {
  return WithRepeats(size, SmallFragments.Window, 4 * KiB, 32 * KiB, seed, 4).Data;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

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
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM), VORL_OK);
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MAX_ORDER, m.MaxOrder1), VORL_OK);
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MAX_PATH_ORDER, m.MaxOrder2), VORL_OK);
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MEMORY_LIMIT_MB, m.MemLimitMb), VORL_OK);
  return ctx;
}

Bytes SingleStream(vorl_ctx* ctx, const Bytes& input) {
  Bytes packed(vorl_encode_bound_for(ctx, input.size()));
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
  const BlockOptions one = SmallFragmentOptions(16 * KiB, 1);
  Encoded reference = EncodeInMemory(input, one);
  ASSERT_TRUE(reference.Ok) << reference.Result.Message;
  ASSERT_GT(reference.Totals.CopiedBytes, input.size() / 5);
  for (uint32_t threads : {2u, 7u}) {
    Encoded e = EncodeInMemory(input, SmallFragmentOptions(16 * KiB, threads));
    EXPECT_TRUE(e.Packed == reference.Packed) << threads << " threads";
    EXPECT_LE(e.Totals.ThreadsRan, threads);
  }
  BlockOptions twoAtOnce = SmallFragmentOptions(16 * KiB, 7);
  twoAtOnce.Budget = 2 * BlockNeed(twoAtOnce.Model.MemLimitMb) + RepeatFinder::MemoryBytes(twoAtOnce.Repeats);
  Encoded narrow = EncodeInMemory(input, twoAtOnce);
  EXPECT_TRUE(narrow.Packed == reference.Packed);
  EXPECT_LE(narrow.Totals.ThreadsRan, 2u);

  std::vector<PackedBlock> blocks = PackedBlocks(reference.Packed);
  ASSERT_GT(blocks.size(), 10u);
  vorl_ctx* ctx = SingleStreamContext(one.Model);
  size_t withCopies = 0;
  for (const PackedBlock& b : blocks) {
    withCopies += !b.Copies.empty();
    EXPECT_TRUE(b.Payload == SingleStream(ctx, LiteralBytes(b, input))) << "block " << b.Info.Place.Index;
  }
  vorl_free(ctx);
  EXPECT_GT(withCopies, 3u);
}

// ---- Files of earlier versions -------------------------------------------------

// The files that encoders before this one wrote (tests/fixtures/README.md):
// version 1, and version 2 with copy lists of fixed entries; every reader
// restores them, in order and each block alone.
TEST(EarlierVersions, FixturesStayReadable) {
  const std::string dir = std::string(VORL_SOURCE_DIR) + "/tests/fixtures/";
  const std::string original = ReadFile(dir + "v1-original.bin");
  ASSERT_EQ(original.size(), 43700u);
  for (const char* name : {"v1-copies", "v1-two-streams", "v2-copies"}) {
    SCOPED_TRACE(name);
    const std::string file = ReadFile(dir + name + ".vorled");
    ASSERT_FALSE(file.empty());
    const Bytes packed(file.begin(), file.end());
    for (bool readBack : {false, true}) {
      Decoded d = DecodeInMemory(packed, readBack);
      ASSERT_TRUE(d.Ok) << d.Result.Message;
      EXPECT_EQ(Text(d.Original), original);
    }
    uint64_t copies = 0, index = 0;
    for (const PackedBlock& b : PackedBlocks(packed)) {
      EXPECT_EQ(b.Info.Record.CopyCoding, CopyCodingFixed);
      copies += b.Copies.size();
      Alone a = DecodeAlone(packed, index++);
      ASSERT_EQ(a.Status, VORL_OK) << a.Message;
      EXPECT_EQ(Text(a.Original), original.substr(b.Info.Place.OriginalOffset, b.Info.Record.OriginalLength));
    }
    EXPECT_GE(copies, 1u);
  }
}

// ---- Option sets ---------------------------------------------------------------

// Blocks of one stream may each name another of the stream's option sets,
// fixedly distant contexts in one: every reader decodes each with its own
// set's model. A stream that states a set above the decoder's order limit is
// refused before any block, even one whose own set keeps to it.
TEST(OptionSets, EachBlockItsOwnWithinTheOrderLimit) {
  StreamHeader h;
  h.BlockSize = 8 * KiB;
  h.MemLimitMb = static_cast<uint16_t>(DefaultBlockMemLimitMb(h.BlockSize));
  h.OptionSets = {{4, 4, 0, false}, {8, 8, 4, true}, {3, 16, 0, false}};
  const std::vector<HandBlock> blocks = {{Novel(5000, 60, 4), {}, 1},
                                         {Novel(3000, 61, 4), {}, 0},
                                         {Novel(2000, 62, 4), {}, 2},
                                         {Novel(100, 63, 4), {}, 1}};
  const Bytes packed = HandMadeStream(h, blocks, FastBlockOptions(h.BlockSize, 0).Model);
  const Bytes expected = Join({blocks[0].Literal, blocks[1].Literal, blocks[2].Literal, blocks[3].Literal});
  Decoded d = DecodeInMemory(packed);
  ASSERT_TRUE(d.Ok) << d.Result.Message;
  EXPECT_TRUE(d.Original == expected);
  std::vector<uint8_t> named;
  for (const PackedBlock& b : PackedBlocks(packed)) named.push_back(b.Info.Record.OptionSetIndex);
  EXPECT_EQ(named, (std::vector<uint8_t>{1, 0, 2, 1}));
  for (uint64_t i = 0; i < blocks.size(); i++) {
    Alone a = DecodeAlone(packed, i);
    ASSERT_EQ(a.Status, VORL_OK) << a.Message;
    EXPECT_TRUE(a.Original == blocks[i].Literal);
  }

  StreamHeader high = h;
  high.OptionSets[2] = {65, 1024, 0, false};
  const Bytes above = HandMadeStream(high, blocks, FastBlockOptions(h.BlockSize, 0).Model);
  Decoded refused = DecodeInMemory(above);
  EXPECT_FALSE(refused.Ok);
  EXPECT_EQ(refused.Result.Status, StatusOrderLimit);
  EXPECT_TRUE(refused.Original.empty());
  EXPECT_EQ(DecodeAlone(above, 1).Status, VORL_ERROR_ORDER_LIMIT);
}

// ---- Branch filters ------------------------------------------------------------

// Blocks of machine code go through the x86 filter, blocks of text through
// none, as their content says; forced, either way; every block decodes in
// order and alone. x86 code takes the transform of calls and loads placed
// by the block's copies where the library's own choice falls on x86.
TEST(FilteredBlocks, ChosenByContentAndUndoneByEveryReader) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the library read here is x86-64 code only on x86-64";
#endif
  // The C library's code, compiled as any program's (the tool's own code
  // depends on the build: the sanitizers' checks crowd out its calls).
  const char* const library = "/lib/x86_64-linux-gnu/libc.so.6";
  const Bytes code = vorltest::CodeOf(library, 256 * KiB);
  if (code.size() != 256 * KiB) GTEST_SKIP() << "no 256 KiB of code in " << library;
  const Bytes input = Join({code, Novel(64 * KiB, 9, 26)});
  auto pack = [&](int filter) {
    vorl_ctx* ctx = vorl_create();
    EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_BLOCK_SIZE, 64 * KiB), VORL_OK);
    EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_MAX_ORDER, 4), VORL_OK);
    EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_FILTER, filter), VORL_OK);
    Bytes packed(vorl_encode_bound_for(ctx, input.size()));
    size_t written = 0;
    EXPECT_EQ(vorl_encode(ctx, packed.data(), packed.size(), &written, input.data(), input.size()), VORL_OK);
    vorl_free(ctx);
    packed.resize(written);
    return packed;
  };
  struct Case {
    int Filter;
    std::vector<uint8_t> Expected;  // each block's filter
  };
  const Case cases[] = {
      {VORL_FILTER_AUTO, {1, 1, 1, 1, 0}},
      {VORL_FILTER_NONE, {0, 0, 0, 0, 0}},
      {VORL_FILTER_X86, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("filter " + std::to_string(c.Filter));
    const Bytes packed = pack(c.Filter);
    std::vector<uint8_t> filters;
    const std::vector<PackedBlock> blocks = PackedBlocks(packed);
    for (const PackedBlock& b : blocks) {
      const uint8_t f = b.Info.Record.Filter;
      filters.push_back(f == PlacedX86Filter ? 1 : f);
    }
    EXPECT_EQ(filters, c.Expected);
    Decoded d = DecodeInMemory(packed);
    ASSERT_TRUE(d.Ok) << d.Result.Message;
    EXPECT_TRUE(d.Original == input);
    for (size_t i = 0; i < blocks.size(); i++) {
      Alone a = DecodeAlone(packed, i);
      ASSERT_EQ(a.Status, VORL_OK) << a.Message;
      EXPECT_TRUE(a.Original == Slice(input, blocks[i].Info.OffsetInStream, blocks[i].Info.Record.OriginalLength));
    }
  }
  EXPECT_LT(pack(VORL_FILTER_AUTO).size(), pack(VORL_FILTER_NONE).size() * 97 / 100);

  // Both command lines name the forced filters as the library does.
  ScratchDir dir;
  WriteFile(dir.Path + "/in", Text(input));
  const struct {
    int Filter;
    const char* Slash;
    const char* Conventional;
  } spellings[] = {{VORL_FILTER_X86, "/fx86", "--filter=x86"}, {VORL_FILTER_NONE, "/FNone", "--filter=NONE"}};
  for (const auto& n : spellings) {
    SCOPED_TRACE(n.Conventional);
    ToolResult conventional = RunTool({"--block-size=64K", "--order=4", n.Conventional, "-c", "in"}, dir.Path);
    ASSERT_EQ(conventional.Status, 0) << conventional.Err;
    EXPECT_TRUE(Text(pack(n.Filter)) == conventional.Out);
    ASSERT_EQ(RunTool({"/k64", "/o4", n.Slash, "in", "slash.v"}, dir.Path).Status, 0);
    EXPECT_TRUE(Text(pack(n.Filter)) == vorltest::ReadFile(dir.Path + "/slash.v"));
  }
}

// ---- Levels ------------------------------------------------------------------

// The library's levels are the command line's: the same bytes for each, and
// a model setting named beside a level wins, whichever comes first.
TEST(Levels, LibraryAndCommandLineWriteTheSameBytes) {
  ScratchDir dir;
  const Bytes input = Join({RepeatingInput(300 * KiB, 5), Novel(40 * KiB, 6, 4)});
  WriteFile(dir.Path + "/in", Text(input));
  auto library = [&](const std::vector<std::pair<vorl_param, int64_t>>& params) {
    vorl_ctx* ctx = vorl_create();
    for (const auto& [param, value] : params) EXPECT_EQ(vorl_set_param(ctx, param, value), VORL_OK);
    Bytes packed(vorl_encode_bound_for(ctx, input.size()));
    size_t written = 0;
    EXPECT_EQ(vorl_encode(ctx, packed.data(), packed.size(), &written, input.data(), input.size()), VORL_OK);
    vorl_free(ctx);
    packed.resize(written);
    return Text(packed);
  };
  for (int level = 1; level <= 9; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    ToolResult cli = RunTool({"-" + std::to_string(level), "-c", "in"}, dir.Path);
    ASSERT_EQ(cli.Status, 0) << cli.Err;
    EXPECT_TRUE(library({{VORL_PARAM_LEVEL, level}}) == cli.Out);
  }
  ToolResult named = RunTool({"-2", "--order=5", "-c", "in"}, dir.Path);
  EXPECT_TRUE(library({{VORL_PARAM_MAX_ORDER, 5}, {VORL_PARAM_LEVEL, 2}}) == named.Out);
  EXPECT_TRUE(library({{VORL_PARAM_LEVEL, 2}, {VORL_PARAM_MAX_ORDER, 5}}) == named.Out);
  EXPECT_TRUE(library({}) == RunTool({"-c", "in"}, dir.Path).Out);
}

// ---- Stored blocks -----------------------------------------------------------

// Bytes that no model makes smaller are stored as they are, copies beside
// them as for a model's block: the stream grows by its records only, and
// decodes in order and block by block.
TEST(StoredBlocks, IncompressibleBytesKeepTheirSize) {
  const Bytes novel = Novel(150 * KiB, 77);  // all 256 byte values: no order-3 model packs them
  // Blocks of 64 KiB of literal bytes: two of novel bytes, one that copies
  // 100 KiB of them beside more novel ones, and one that ends in four letters.
  const Bytes input = Join({novel, Slice(novel, 10 * KiB, 100 * KiB), Novel(60 * KiB, 79), Novel(20 * KiB, 78, 4)});
  BlockOptions o = SmallFragmentOptions(64 * KiB);
  o.Repeats.Window = 1 << 20;
  Encoded e = EncodeInMemory(input, o);
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  const std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
  size_t stored = 0, storedWithCopies = 0, modelled = 0;
  for (const PackedBlock& b : blocks) {
    stored += b.Info.Record.Kind == KindStoredBlock;
    storedWithCopies += b.Info.Record.Kind == KindStoredBlockWithCopies;
    modelled += !IsStoredKind(b.Info.Record.Kind);
    if (IsStoredKind(b.Info.Record.Kind)) {
      EXPECT_TRUE(b.Payload == LiteralBytes(b, input));
    }
  }
  EXPECT_GE(stored, 2u);
  EXPECT_GE(storedWithCopies, 1u);
  EXPECT_GE(modelled, 1u);  // the last 20 KiB, of four letters, do pack
  EXPECT_LE(e.Packed.size(), input.size() + 200 + blocks.size() * (MaxBlockRecordSize + IndexEntrySize));
  for (bool readBack : {false, true}) {
    Decoded d = DecodeInMemory(e.Packed, readBack);
    ASSERT_TRUE(d.Ok) << d.Result.Message;
    EXPECT_TRUE(d.Original == input);
  }
  Bytes alone;
  for (size_t i = 0; i < blocks.size(); i++) {
    Alone a = DecodeAlone(e.Packed, i);
    ASSERT_EQ(a.Status, VORL_OK) << a.Message;
    alone.insert(alone.end(), a.Original.begin(), a.Original.end());
  }
  EXPECT_TRUE(alone == input);
}

// Blocks of random bytes are found from their counts and a sample, and stored
// without their model ever coding them; a block of letters beside them, whose
// counts are far from even, is modelled; a block of random bytes with a few
// letters in it is sampled, and stored too.
TEST(StoredBlocks, FoundFromASampleWithoutTheirModel) {
  const Bytes input =
      Join({Novel(1 * MiB, 80), Novel(512 * KiB, 81, 4), Novel(500 * KiB, 82), Novel(12 * KiB, 83, 26)});
  BlockOptions o = FastBlockOptions(512 * KiB, 0);
  o.RandomRun = 0;  // blocks by size, each one kind of bytes or both
  Encoded e = EncodeInMemory(input, o);
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  const std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
  ASSERT_EQ(blocks.size(), 4u);
  const std::vector<uint8_t> kinds = {KindStoredBlock, KindStoredBlock, KindModelBlock, KindStoredBlock};
  uint64_t modelled = 0;
  for (size_t i = 0; i < blocks.size(); i++) {
    EXPECT_EQ(blocks[i].Info.Record.Kind, kinds[i]) << i;
    if (kinds[i] == KindModelBlock) modelled += blocks[i].Info.Record.LiteralLength;
  }
  // The positions coded by models: those of the modelled block alone.
  EXPECT_EQ(e.Totals.Figures.BytesDone, modelled);
  Decoded d = DecodeInMemory(e.Packed);
  ASSERT_TRUE(d.Ok) << d.Result.Message;
  EXPECT_TRUE(d.Original == input);
}

// The verbatim stretches of a packed block, as its payload lists them.
std::vector<std::pair<uint32_t, uint32_t>> StretchesOf(const PackedBlock& b) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (!HasVerbatimStretches(b.Info.Record.Kind)) return out;
  VerbatimLayout v;
  EXPECT_TRUE(ParseVerbatimLayout(b.Payload.data(), b.Info.Record, b.Info.Place, v).Ok());
  for (const VerbatimStretch& x : v.Stretches) out.push_back({x.Start, x.Length});
  return out;
}

// Random stretches among other bytes (a tar's compressed members between
// their headers) are kept verbatim in the block, while one model codes the
// letters around them; a random run shorter than RandomRun stays with the
// letters, and a long one after many modelled bytes begins a block (12 KiB
// after 256 KiB, 64 KiB after 128 KiB). Every reader puts them back, in
// order and block by block.
TEST(VerbatimBlocks, RandomStretchesBesideOneModel) {
  const Bytes input = Join({Novel(64 * KiB, 90, 26), Novel(40 * KiB, 91), Novel(1 * KiB, 92, 26), Novel(40 * KiB, 93),
                            Novel(30 * KiB, 94, 26), Novel(4 * KiB, 95), Novel(10 * KiB, 96, 26), Novel(512, 97),
                            Novel(300 * KiB, 98, 26), Novel(20 * KiB, 99), Novel(130 * KiB, 100, 26),
                            Novel(70 * KiB, 104), Novel(5 * KiB, 105, 26)});
  BlockOptions o = FastBlockOptions(1 << 20, 0);
  Encoded e = EncodeInMemory(input, o);
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  const std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
  ASSERT_EQ(blocks.size(), 3u);
  using Stretches = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(blocks[0].Info.Record.Kind, KindVerbatimBlock);
  EXPECT_EQ(StretchesOf(blocks[0]), (Stretches{{64 * KiB, 40 * KiB}, {105 * KiB, 40 * KiB}, {175 * KiB, 4 * KiB}}));
  // 20 KiB after 300 KiB of letters, and 70 KiB after 130 KiB.
  EXPECT_EQ(blocks[1].Info.Place.OriginalOffset, 189 * KiB + 512 + 300 * KiB);
  EXPECT_EQ(StretchesOf(blocks[1]), (Stretches{{0, 20 * KiB}}));
  EXPECT_EQ(blocks[2].Info.Place.OriginalOffset, blocks[1].Info.Place.OriginalOffset + 150 * KiB);
  EXPECT_EQ(StretchesOf(blocks[2]), (Stretches{{0, 70 * KiB}}));
  // The models coded the letters alone.
  EXPECT_EQ(e.Totals.Figures.BytesDone, input.size() - 174 * KiB);
  for (bool readBack : {false, true}) {
    Decoded d = DecodeInMemory(e.Packed, readBack);
    ASSERT_TRUE(d.Ok) << d.Result.Message;
    EXPECT_TRUE(d.Original == input);
  }
  for (size_t i = 0; i < blocks.size(); i++) {
    Alone a = DecodeAlone(e.Packed, i);
    ASSERT_EQ(a.Status, VORL_OK) << a.Message;
    EXPECT_TRUE(a.Original == Slice(input, blocks[i].Info.OffsetInStream, blocks[i].Info.Record.OriginalLength));
  }

  // Modelled with the letters, the random bytes cost more.
  o.RandomRun = 0;
  Encoded bySize = EncodeInMemory(input, o);
  ASSERT_TRUE(bySize.Ok) << bySize.Result.Message;
  EXPECT_LT(e.Packed.size() + 3 * KiB, bySize.Packed.size());
}

// A stretch list stated wrongly in a block whose checksums are sound is
// damaged data to every reader, which names the stretch.
TEST(VerbatimBlocks, WrongStretchListRefused) {
  const Bytes input = Join({Novel(8 * KiB, 110, 26), Novel(4 * KiB, 111), Novel(8 * KiB, 112, 26)});
  Encoded e = EncodeInMemory(input, FastBlockOptions(64 * KiB, 0));
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  const std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(StretchesOf(blocks[0]), (std::vector<std::pair<uint32_t, uint32_t>>{{8 * KiB, 4 * KiB}}));
  const BlockRecord& r = blocks[0].Info.Record;
  const uint64_t record = blocks[0].Info.PackedOffset, body = record + MaxBlockRecordSize;
  // The list is 1, 8192 (0x80 0x40), 4095 (0xFF 0x1F): the gap raised to 20480 passes the block.
  Bytes damaged = e.Packed;
  ASSERT_EQ(damaged[body + 2], 0x40);
  damaged[body + 2] = 0xA0;
  BlockRecord changed = r;
  changed.PackedChecksum = Checksum64(damaged.data() + body, BodySize(r));
  SerializeBlockRecord(changed, damaged.data() + record);
  Decoded d = DecodeInMemory(damaged);
  EXPECT_FALSE(d.Ok);
  EXPECT_EQ(d.Result.Status, WrongDataStatus);
  EXPECT_NE(std::string(d.Result.Message).find("verbatim stretch 0 passes the block's 20480 literal bytes"),
            std::string::npos)
      << d.Result.Message;
  Alone a = DecodeAlone(damaged, 0);
  EXPECT_NE(a.Status, VORL_OK);
  EXPECT_NE(a.Message.find("verbatim stretch 0 passes"), std::string::npos) << a.Message;
}

// A stretch goes through the block's branch filter with the bytes around it
// and comes back through it, and a copy of another block takes its source
// from that block's stretch, read alone too.
TEST(VerbatimBlocks, FilteredAndCopiedFrom) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the library read here is x86-64 code only on x86-64";
#endif
  const Bytes code = vorltest::CodeOf("/lib/x86_64-linux-gnu/libc.so.6", 96 * KiB);
  if (code.size() != 96 * KiB) GTEST_SKIP() << "no 96 KiB of code in the C library";
  const Bytes random = Novel(16 * KiB, 101);
  const Bytes input = Join({Slice(code, 0, 48 * KiB), random, Slice(code, 48 * KiB, 48 * KiB), Novel(8 * KiB, 102, 26),
                            random, Novel(8 * KiB, 103, 26)});
  BlockOptions o = FastBlockOptions(112 * KiB, 1 << 20);
  o.Filter = FilterChoice::X86;
  Encoded e = EncodeInMemory(input, o);
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  const std::vector<PackedBlock> blocks = PackedBlocks(e.Packed);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Info.Record.Kind, KindVerbatimBlock);
  EXPECT_EQ(blocks[0].Info.Record.Filter, PlacedX86Filter);
  ASSERT_EQ(blocks[1].Copies.size(), 1u);
  EXPECT_EQ(blocks[1].Copies[0].Source, 48 * KiB);
  EXPECT_EQ(blocks[1].Copies[0].Length, 16 * KiB);
  Decoded d = DecodeInMemory(e.Packed);
  ASSERT_TRUE(d.Ok) << d.Result.Message;
  EXPECT_TRUE(d.Original == input);
  Alone a = DecodeAlone(e.Packed, 1);
  ASSERT_EQ(a.Status, VORL_OK) << a.Message;
  EXPECT_TRUE(a.Original == Slice(input, 112 * KiB, input.size() - 112 * KiB));
}

// Short repeats of random bytes are copied from MinMatch bytes on even within
// one block: no model predicts them, so a copy cuts no context worth keeping.
TEST(StoredBlocks, ShortRepeatsOfRandomBytesCopiedInTheirBlock) {
  const Bytes novel = Novel(32 * KiB, 97);
  const Bytes input = Join({novel, Novel(8 * KiB, 98), Slice(novel, 1000, 100), Novel(8 * KiB, 99)});
  BlockOptions o = FastBlockOptions(512 * KiB, 1 << 20);
  Encoded e = EncodeInMemory(input, o);
  ASSERT_TRUE(e.Ok) << e.Result.Message;
  uint64_t copied = 0;
  for (const PackedBlock& b : PackedBlocks(e.Packed))
    copied += b.Info.Record.OriginalLength - b.Info.Record.LiteralLength;
  EXPECT_GE(copied, 64u);
  Decoded d = DecodeInMemory(e.Packed);
  ASSERT_TRUE(d.Ok) << d.Result.Message;
  EXPECT_TRUE(d.Original == input);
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
  std::vector<PackedBlock> Blocks;
  uint64_t EndRecord = 0;  // packed offset of the end record
};

const Sample& DamageSample() {
  static const Sample sample = [] {
    Sample s;
    // Block 0 is 16 KiB of a and novel bytes; block 1 holds the copy of a.
    const Bytes a = Novel(10 * KiB, 11, 4);
    s.Input = Join({a, Novel(20 * KiB, 12, 4), a, Novel(30 * KiB, 13, 4)});
    Encoded e = EncodeInMemory(s.Input, SmallFragmentOptions(16 * KiB));
    EXPECT_TRUE(e.Ok) << e.Result.Message;
    s.Packed = e.Packed;
    s.Blocks = PackedBlocks(s.Packed);
    const PackedBlock& last = s.Blocks.back();
    s.EndRecord = last.Info.PackedOffset + PackedSize(last.Info.Record);
    return s;
  }();
  return sample;
}

uint64_t RecordField(const PackedBlock& b, size_t offset) { return b.Info.PackedOffset + offset; }

std::string BlockName(const PackedBlock& b) {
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
  const PackedBlock& b1 = s.Blocks[1];
  ASSERT_FALSE(b1.Copies.empty());
  const uint64_t body1 = RecordField(b1, MaxBlockRecordSize), payload1 = body1 + CopyListLength(b1.Info.Record);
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
      {"a literal length, sealed", RecordField(b1, 4), true, 1,
       BlockName(b1) + "literal length 16388 exceeds the block size 16384"},
      {"an original length, sealed", RecordField(b1, 16), true, 1, BlockName(b1) + "copies hold "},
      {"an original checksum, sealed", RecordField(b1, 44), true, 1,
       BlockName(b1) + "original checksum does not match"},
      {"a packed checksum, sealed", RecordField(b1, 52), true, 1, BlockName(b1) + "packed checksum does not match"},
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
    if (c.ResealRecord) Reseal(&damaged[b1.Info.PackedOffset], MaxBlockRecordSize - 4);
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
  damaged[s.Blocks[2].Info.PackedOffset + MaxBlockRecordSize + 40] ^= 0x80;
  WriteFile(dir.Path + "/p", Text(damaged));
  ToolResult r = RunTool({"/decode", "/j3", "p", "out"}, dir.Path);
  EXPECT_EQ(r.Status, 246);
  EXPECT_NE(r.Out.find("\nWrong data: " + BlockName(s.Blocks[2]) + "packed checksum does not match.\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(ReadFile(dir.Path + "/out"), Text(Slice(s.Input, 0, s.Blocks[2].Info.Place.OriginalOffset)));
}

// ---- Concatenated files, and blocks decoded alone -----------------------------

// Two streams one after the other, with different block sizes and windows,
// each with copies that reach into earlier blocks: they decode as one, the
// listing walks both, and every block decodes alone into its own bytes.
TEST(BlockConcatenation, DecodesAsOneAndEachBlockAlone) {
  const Bytes first = RepeatingInput(300 * KiB, 2), second = RepeatingInput(200 * KiB, 3);
  BlockOptions other = SmallFragmentOptions(8 * KiB);
  other.Repeats.Window = 32 * KiB;
  Encoded a = EncodeInMemory(first, SmallFragmentOptions(16 * KiB)), b = EncodeInMemory(second, other);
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
  std::vector<PackedBlock> stored = PackedBlocks(both);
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
    Alone alone = DecodeAlone(both, i);
    EXPECT_EQ(alone.Status, VORL_OK) << alone.Message;
    EXPECT_TRUE(alone.Original == Slice(original, info.original_offset, info.original_length));
  }
  EXPECT_EQ(offset, original.size());
  EXPECT_GT(reachingBack, 5u);
  EXPECT_GT(spanning, 0u);  // a source across two earlier blocks

  ScratchDir dir;
  WriteFile(dir.Path + "/both", Text(both));
  ToolResult l = RunTool({"/l", "both"}, dir.Path);
  EXPECT_EQ(l.Status, 0);
  EXPECT_NE(l.Out.find("both: block format, version 2, XXH3-64 checksums, 2 streams\n"), std::string::npos) << l.Out;
  EXPECT_NE(l.Out.find("\nStream 1: " + std::to_string(b.Totals.Blocks) + " blocks of up to 8Kb, " +
                       std::to_string(second.size()) + " bytes from offset " + std::to_string(first.size()) +
                       ", repeats within 32Kb\n"),
            std::string::npos)
      << l.Out;
  EXPECT_NE(l.Out.find("\nBlocks: " + std::to_string(listed.size()) + "\n"), std::string::npos) << l.Out;
}

// ---- Decoding into a file and into a pipe; memory ------------------------------

// Into a file, copies are read back from what was written, so no window is
// kept; into a pipe, and when testing, they come from the window kept in
// memory, which the budget must hold before anything is written: the window,
// or the stream's length when its header states a shorter one. (Packed from
// a pipe, the header states none.)
TEST(BlockDecoding, IntoAFileAndIntoAPipeGiveTheSameBytes) {
  ScratchDir dir;
  const std::string input = Text(RepeatingInput(300 * KiB, 4));
  WriteFile(dir.Path + "/in", input);
  ToolResult known = RunTool({"/k16", "/w65536", "/o3", "/do8", "/u300", "in", "known.v"}, dir.Path);
  ASSERT_EQ(known.Status, 0) << known.Out;
  ToolResult small = RunTool({"/decode", "/u40", "known.v", "-"}, dir.Path);
  EXPECT_EQ(small.Status, 0) << small.Err;
  EXPECT_TRUE(small.Out == input);
  ToolResult e = RunTool({"/k16", "/w65536", "/o3", "/do8", "/u300", "-", "in.v"}, dir.Path, input);
  ASSERT_EQ(e.Status, 0) << e.Out;
  ASSERT_EQ(e.Out.find("Copied: 0 "), std::string::npos) << e.Out;

  ToolResult file = RunTool({"/decode", "/u40", "in.v", "out"}, dir.Path);
  EXPECT_EQ(file.Status, 0) << file.Out;
  EXPECT_TRUE(ReadFile(dir.Path + "/out") == input);
  ToolResult pipe = RunTool({"/decode", "/u300", "in.v", "-"}, dir.Path);
  EXPECT_EQ(pipe.Status, 0) << pipe.Err;
  EXPECT_TRUE(pipe.Out == input);
  ToolResult test = RunTool({"/v", "/u300", "in.v"}, dir.Path);
  EXPECT_EQ(test.Status, 0) << test.Out;
  EXPECT_NE(test.Out.find("in.v: block format, "), std::string::npos) << test.Out;

  const std::string refusal =
      "\nMemory budget of 40 MiB is below the 97 MiB that one block and the window of 64 MiB of restored bytes "
      "need; decoding into a file needs no window.\n";
  ToolResult narrow = RunTool({"/decode", "/u40", "in.v", "-"}, dir.Path);
  EXPECT_EQ(narrow.Status, 254);
  EXPECT_NE(narrow.Err.find(refusal), std::string::npos) << narrow.Err;
  EXPECT_EQ(narrow.Out, "");
  ToolResult narrowTest = RunTool({"/v", "/u40", "in.v"}, dir.Path);
  EXPECT_EQ(narrowTest.Status, 254);
  EXPECT_NE(narrowTest.Out.find(refusal), std::string::npos) << narrowTest.Out;
}

// A budget below what one block needs is refused, naming both figures,
// before any output is written.
TEST(BlockBudget, BelowOneBlockIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", Text(Novel(100 * KiB, 5, 4)));
  // Blocks of 1 MiB take 64 MiB of model each; the stage, even off, 24 KiB.
  ToolResult r = RunTool({"/k1024", "/w0", "/u50", "in", "in.v"}, dir.Path);
  EXPECT_EQ(r.Status, 254);
  EXPECT_NE(r.Out.find("\nMemory budget of 50 MiB is below the 65 MiB that one block needs.\n"), std::string::npos)
      << r.Out;
  EXPECT_FALSE(FileExists(dir.Path + "/in.v"));

  ASSERT_EQ(RunTool({"/k1024", "/w0", "/o3", "/do8", "/u100", "in", "in.v"}, dir.Path).Status, 0);
  for (const char* out : {"out", "-"}) {
    SCOPED_TRACE(out);
    r = RunTool({"/decode", "/u50", "in.v", out}, dir.Path);
    EXPECT_EQ(r.Status, 254);
    EXPECT_NE((r.Out + r.Err).find("\nMemory budget of 50 MiB is below the 65 MiB that one block needs.\n"),
              std::string::npos)
        << r.Out << r.Err;
    if (*out == '-') {
      EXPECT_EQ(r.Out, "");
    } else {
      EXPECT_EQ(ReadFile(dir.Path + "/out"), "");
    }
  }
}

// Runs the tool in `cwd` with its standard input fed by `feed` through a
// pipe, its standard output and error into the files `out` and `console`;
// gives its exit status and its peak resident memory in bytes.
struct Fed {
  int Status = -1;
  uint64_t PeakRss = 0;
};
Fed RunFed(const std::vector<std::string>& args, const std::string& cwd, const std::string& out,
           const std::string& console, const std::function<bool(int fd)>& feed) {
  int in[2];
  if (pipe(in) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    close(in[0]);
    close(in[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(VORL_BINARY)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(VORL_BINARY, argv.data());
    _exit(127);
  }
  close(in[0]);
  signal(SIGPIPE, SIG_IGN);
  feed(in[1]);
  close(in[1]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Fed f;
  f.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.PeakRss = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  return f;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A pipe of far more than the budget's worth of blocks is coded, and tested
// again, within the budget and 16 MiB: the encoder reads block by block and
// holds only the blocks in flight, the decoder only those and the window. The
// input, made as it is fed, is a fifth novel, the rest repeats.
TEST(BlockStreaming, PipeCodedWithinTheBudget) {
#if defined(VORL_TESTS_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory and quarantine inflate the resident size";
#endif
  ScratchDir dir;
  // Two blocks of 24 MiB in flight; more input than the budget and the slack.
  constexpr uint64_t budget = 50 * MiB, slack = 16 * MiB, input = 96 * MiB;
  Fed e = RunFed({"/k64", "/m24", "/w1024", "/o0", "/j2", "/u50", "-", "-"}, dir.Path, dir.Path + "/p",
                 dir.Path + "/console", [&](int fd) {
                   for (uint32_t piece = 0; piece < input / MiB; piece++) {
                     Bytes b = Join({Novel(192 * KiB, 2 * piece, 4), Repeat(Novel(32 * KiB, 2 * piece + 1, 4), 26)});
                     if (!WriteAll(fd, b.data(), b.size())) return false;
                   }
                   return true;
                 });
  EXPECT_EQ(e.Status, 0) << ReadFile(dir.Path + "/console");
  EXPECT_LE(e.PeakRss, budget + slack);

  const std::string packed = ReadFile(dir.Path + "/p");
  Fed d = RunFed({"/v", "/j2", "/u50", "-"}, dir.Path, "/dev/null", dir.Path + "/console",
                 [&](int fd) { return WriteAll(fd, reinterpret_cast<const uint8_t*>(packed.data()), packed.size()); });
  const std::string console = ReadFile(dir.Path + "/console");
  EXPECT_EQ(d.Status, 0) << console;
  EXPECT_NE(console.find(" " + std::to_string(input) + " bytes: every record and checksum is right."),
            std::string::npos)
      << console;
  EXPECT_LE(d.PeakRss, budget + slack);
}
}  // namespace
