// The fuzzer's block-format inputs: its post-processor (fuzz/clamp_length.c),
// built as AFL++ loads it, clamps a single stream's length but lets a
// block-format file, whole magic and all, reach the decoder as it is; and the
// block-format seeds (fuzz/block_seeds.py), today's and those of earlier
// versions, decode, or are refused at the copy they state wrongly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "block_support.h"
#include "common/container_header.h"
#include "frame/records.h"
#include "test_support.h"

using namespace vorl;

namespace {

using namespace vorltest;

using InitFn = void* (*)(void*, unsigned int);
using PostProcessFn = size_t (*)(void*, uint8_t*, size_t, uint8_t**);
using DeinitFn = void (*)(void*);

// Assembles the first four bytes, lowest first: 00 80 00 00 gives 0x8000. The top byte is widened
// to unsigned before its shift, because a value of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t LengthField(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

TEST(FuzzClamp, BlockFormatPassesSingleStreamsAreClamped) {
  ScratchDir dir;
  const std::string library = dir.Path + "/clamp_length.so";
  // The quotes keep paths with spaces whole when std::system hands the command to the shell.
  const std::string build = std::string("'") + VORL_C_COMPILER + "' -O2 -shared -fPIC '" + VORL_SOURCE_DIR +
                            "/fuzz/clamp_length.c' -o '" + library + "'";
  ASSERT_EQ(std::system(build.c_str()), 0) << build;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto init = reinterpret_cast<InitFn>(dlsym(handle, "afl_custom_init"));
  auto postProcess = reinterpret_cast<PostProcessFn>(dlsym(handle, "afl_custom_post_process"));
  auto deinit = reinterpret_cast<DeinitFn>(dlsym(handle, "afl_custom_deinit"));
  ASSERT_TRUE(init != nullptr && postProcess != nullptr && deinit != nullptr);
  void* state = init(nullptr, 0);

  Encoded blocks = EncodeInMemory(Novel(3000, 1, 4), FastBlockOptions(1024, 0));
  ASSERT_TRUE(blocks.Ok);
  Bytes damagedMagic = blocks.Packed;
  // Flips one bit in the last byte of StreamMagic and leaves the bytes before it right, so
  // matching only the start of the magic is not enough to pass as a block-format file.
  damagedMagic[sizeof StreamMagic - 1] ^= 1;
  auto singleStream = [](uint32_t length) {
    ContainerHeader h;
    h.OriginalLength = length;
    h.MemLimitMb = 100;
    h.MaxOrder1 = 4;
    h.MaxOrder2 = 8;
    // The 40 bytes of 0x5A after the header stand for a payload; nothing here decodes them.
    Bytes b(ContainerHeaderSize + 40, 0x5A);
    SerializeHeader(h, b.data());
    return b;
  };
  struct Case {
    const char* Name;
    Bytes Input;
    bool Clamped;
  };
  const Case cases[] = {
      {"a block-format file", blocks.Packed, false},
      {"one whose magic is damaged", damagedMagic, true},
      {"a short single stream", singleStream(100), false},
      {"a long single stream", singleStream(5000000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The post-processor gets a writable pointer, so it works on a copy and c.Input stays intact
    // for the comparisons below.
    Bytes in = c.Input;
    uint8_t* out = nullptr;
    ASSERT_EQ(postProcess(state, in.data(), in.size(), &out), in.size());
    // Only the four length bytes may differ; this holds for clamped and unclamped inputs alike.
    EXPECT_EQ(std::memcmp(out + 4, c.Input.data() + 4, c.Input.size() - 4), 0);
    if (c.Clamped) {
      // 0x8000 is 32768: a length of 5000000 has to come down to it or below, while 100 already
      // fits and must stay.
      EXPECT_LE(LengthField(out), 0x8000u);
    } else {
      // An input that needs no clamping comes back as the caller's own buffer, not as a copy.
      EXPECT_EQ(out, in.data());
      EXPECT_EQ(LengthField(out), LengthField(c.Input.data()));
    }
  }
  // Must come before dlclose, which may unmap the code that deinit points to.
  deinit(state);
  dlclose(handle);
}

TEST(FuzzSeeds, BlockSeedsDecodeOrAreRefusedWhereStatedWrongly) {
  if (std::system("python3 -c 'import ctypes' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  ScratchDir dir;
  const std::string make = std::string("python3 '") + VORL_SOURCE_DIR + "/fuzz/block_seeds.py' '" + VORL_BINARY +
                           "' '" + dir.Path + "/seeds'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  size_t valid = 0, refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path + "/seeds")) {
    const std::string name = entry.path().filename();
    SCOPED_TRACE(name);
    ToolResult r = RunTool({"/decode", "--", entry.path(), dir.Path + "/out"}, dir.Path);
    if (name.find("-wrong-") != std::string::npos) {
      EXPECT_EQ(r.Status, 246);
      const bool stretch = name.find("-wrong-stretch-") != std::string::npos;
      const bool first = stretch || name.find("-wrong-copy-") != std::string::npos;
      const std::string block = first ? "block 0 at original offset 0" : "block 6 at original offset 24576";
      const size_t at = r.Out.find("\nWrong data: " + block + ": ");
      ASSERT_NE(at, std::string::npos) << r.Out;
      EXPECT_NE(r.Out.find(stretch ? "stretch" : ": cop", at), std::string::npos) << r.Out;
      refused++;
    } else {
      EXPECT_EQ(r.Status, 0) << r.Out;
      valid++;
    }
  }
  EXPECT_EQ(valid, 17u);
  EXPECT_EQ(refused, 13u);
}

}  // namespace
