// The block format end to end, through the encoder, the decoder and the
// reader of single blocks as they are built, and through the tool where the
// console or the files matter.
#include <gtest/gtest.h>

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

constexpr uint64_t KiB = 1024;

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

}  // namespace
