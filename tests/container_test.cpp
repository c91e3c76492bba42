// The packed file: its 17-byte header as written from the normalised settings,
// the raw first byte and the start of the coded stream, and what decoding makes
// of files that are cut short, carry extra bytes or have damaged bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vorltest;

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, out.empty() ? "%02x" : " %02x", c);
    out += b;
  }
  return out;
}

const std::string kInput = "abracadabra ";

struct HeaderCase {
  const char* Name;
  std::vector<std::string> Options;
  std::string Header;  // bytes 0..16: length 4, NoPathCompression 1, MemLimitMb 2, MaxOrder1 4,
                       // MaxOrder2 4, sMaxOrder1 2, all little-endian
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.Name; }

class HeaderBytes : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, WrittenFromNormalisedSettings) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", kInput);
  std::vector<std::string> args = GetParam().Options;
  args.insert(args.end(), {"/ts", "in", "p"});
  ASSERT_EQ(RunTool(args, dir.Path).Status, 0);
  std::string packed = ReadFile(dir.Path + "/p");
  EXPECT_EQ(Hex(packed.substr(0, 17)), GetParam().Header);
  // The raw first byte follows, then the coded stream, which begins with 0x00.
  ASSERT_GE(packed.size(), 23u);
  EXPECT_EQ(packed[17], 'a');
  EXPECT_EQ(packed[18], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBytes,
    testing::Values(
        HeaderCase{"Defaults", {}, "0c 00 00 00 00 ff 07 20 00 00 00 00 01 00 00 00 00"},
        HeaderCase{"NoPathCompressionOrder4", {"/npc", "/o4"}, "0c 00 00 00 01 ff 07 04 00 00 00 04 00 00 00 00 00"},
        HeaderCase{"Sparse8", {"/so8"}, "0c 00 00 00 01 ff 07 20 00 00 00 20 00 00 00 08 00"},
        HeaderCase{"Sparse1IsNoneButNoPathCompression", {"/so1"}, "0c 00 00 00 01 ff 07 20 00 00 00 20 00 00 00 00 00"},
        HeaderCase{"MaxOrder2Raised", {"/o40", "/do20"}, "0c 00 00 00 00 ff 07 28 00 00 00 28 00 00 00 00 00"},
        HeaderCase{"Order0", {"/o0"}, "0c 00 00 00 00 ff 07 00 00 00 00 00 00 00 00 00 00"},
        HeaderCase{"NoPathCompressionIgnoresDo",
                   {"/npc", "/do100", "/o10"},
                   "0c 00 00 00 01 ff 07 0a 00 00 00 0a 00 00 00 00 00"},
        HeaderCase{"Orders65536", {"/o65536"}, "0c 00 00 00 00 ff 07 00 00 01 00 00 00 01 00 00 00"},
        HeaderCase{"MemoryLimitCapped", {"/m5000"}, "0c 00 00 00 00 ff 07 20 00 00 00 00 01 00 00 00 00"},
        HeaderCase{"MemoryLimit100", {"/m100", "/o3", "/do8"}, "0c 00 00 00 00 64 00 03 00 00 00 08 00 00 00 00 00"}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.Name); });

// Inputs of zero, one and two bytes: the header alone, the header and the raw
// byte, and then a coded stream of at least 5 bytes beginning with 0x00.
struct SmallCase {
  const char* Name;
  std::string Input;
  std::string Packed;  // the whole packed file, or its first 19 bytes when Longer
  bool Longer;
};

void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.Name; }

class SmallInputs : public testing::TestWithParam<SmallCase> {};

TEST_P(SmallInputs, PackedSizeAndRoundTrip) {
  const SmallCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir.Path + "/in", c.Input);
  ASSERT_EQ(RunTool({"/ts", "in", "p"}, dir.Path).Status, 0);
  std::string packed = ReadFile(dir.Path + "/p");
  if (c.Longer) {
    EXPECT_GE(packed.size(), 23u);
    EXPECT_EQ(Hex(packed.substr(0, 19)), c.Packed);
  } else {
    EXPECT_EQ(Hex(packed), c.Packed);
  }
  ToolResult dec = RunTool({"/decode", "/ts", "p", "r"}, dir.Path);
  EXPECT_EQ(dec.Status, 0);
  EXPECT_EQ(dec.Out, "");
  ASSERT_TRUE(FileExists(dir.Path + "/r"));
  EXPECT_EQ(ReadFile(dir.Path + "/r"), c.Input);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallInputs,
    testing::Values(SmallCase{"Empty", "", "00 00 00 00 00 ff 07 20 00 00 00 00 01 00 00 00 00", false},
                    SmallCase{"OneByte", "x", "01 00 00 00 00 ff 07 20 00 00 00 00 01 00 00 00 00 78", false},
                    SmallCase{"OneZeroByte", std::string(1, '\0'),
                              "01 00 00 00 00 ff 07 20 00 00 00 00 01 00 00 00 00 00", false},
                    SmallCase{"TwoBytes", "xy", "02 00 00 00 00 ff 07 20 00 00 00 00 01 00 00 00 00 78 00", true}),
    [](const testing::TestParamInfo<SmallCase>& i) { return std::string(i.param.Name); });

// When the memory check fails, the packed file already holds its header and nothing more.
TEST(Container, MemoryCheckFailureLeavesHeaderOnly) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", kInput);
  ASSERT_EQ(RunTool({"/ts", "/m22", "in", "p"}, dir.Path).Status, 254);
  EXPECT_EQ(Hex(ReadFile(dir.Path + "/p")), "0c 00 00 00 00 16 00 20 00 00 00 00 01 00 00 00 00");
}

// Any NoPathCompression byte but 0 means no path compression. The coded stream
// ends where the decoder stops reading: a byte after it is damage, found once
// every position is decoded, and what was decoded stays written.
TEST(Container, DecoderReadsExactlyTheCodedStream) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", kInput);
  ASSERT_EQ(RunTool({"/ts", "/npc", "/o6", "in", "p"}, dir.Path).Status, 0);
  std::string packed = ReadFile(dir.Path + "/p");
  ASSERT_EQ(packed[4], '\1');
  for (char npc : {'\2', '\xff'}) {
    std::string patched = packed;
    patched[4] = npc;
    WriteFile(dir.Path + "/q", patched);
    ToolResult dec = RunTool({"/decode", "/ts", "q", "r"}, dir.Path);
    EXPECT_EQ(dec.Status, 0) << dec.Out;
    EXPECT_EQ(ReadFile(dir.Path + "/r"), kInput) << Hex(std::string(1, npc));
  }
  for (const std::string& tail : {std::string(1, '\0'), std::string("trailing bytes")}) {
    WriteFile(dir.Path + "/q", packed + tail);
    ToolResult dec = RunTool({"/decode", "/ts", "q", "r"}, dir.Path);
    EXPECT_EQ(dec.Status, 246) << Hex(tail);
    EXPECT_EQ(dec.Out, "\nWrong data: packed file goes on after its coded stream.\n");
    EXPECT_EQ(ReadFile(dir.Path + "/r"), kInput) << Hex(tail);
  }
}

// Packs a corpus file (or kInput when the name is empty) in `dir` as "p" and returns its bytes.
std::string PackInto(const std::string& dir, const std::string& corpusName, std::string* original) {
  *original = corpusName.empty() ? kInput : ReadFile(SharedDir() + "/corpus/" + corpusName);
  WriteFile(dir + "/in", *original);
  if (RunTool({"/ts", "in", "p"}, dir).Status != 0) return "";
  return ReadFile(dir + "/p");
}

// A cut packed file is decoded up to the first read past its end, then
// reported; the restored file holds the positions decoded before it, which the
// intact part of the stream gives right.
struct TruncationCase {
  const char* Name;
  const char* Corpus;  // empty: kInput
  int Keep;            // bytes kept; negative: counted back from the end
  bool Terse;
  int Restored;  // bytes restored; negative: counted back from the original's length
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.Name; }

class Truncated : public testing::TestWithParam<TruncationCase> {};

TEST_P(Truncated, DecodesUpToTheEndThenReports) {
  const TruncationCase& c = GetParam();
  if (*c.Corpus != '\0') REQUIRE_SHARED();
  ScratchDir dir;
  std::string original;
  std::string packed = PackInto(dir.Path, c.Corpus, &original);
  ASSERT_GT(packed.size(), 23u);
  size_t keep = c.Keep < 0 ? packed.size() + c.Keep : static_cast<size_t>(c.Keep);
  WriteFile(dir.Path + "/t", packed.substr(0, keep));
  std::vector<std::string> args = {"/decode", "t", "r"};
  if (c.Terse) args.insert(args.begin() + 1, "/ts");
  ToolResult r = RunTool(args, dir.Path, "", 60);
  EXPECT_EQ(r.Status, 246);
  const std::string message = "\nWrong data: packed file is truncated.\n";
  if (c.Terse) {
    EXPECT_EQ(r.Out, message);
  } else {
    ASSERT_GE(r.Out.size(), message.size());
    EXPECT_EQ(r.Out.substr(r.Out.size() - message.size()), message);
    EXPECT_EQ(r.Out.find("Memory used"), std::string::npos);
  }
  std::string restored = ReadFile(dir.Path + "/r");
  size_t expected = c.Restored < 0 ? original.size() + c.Restored : static_cast<size_t>(c.Restored);
  EXPECT_EQ(restored.size(), expected);
  EXPECT_TRUE(restored == original.substr(0, restored.size())) << "the bytes before the cut are decoded wrong";
}

INSTANTIATE_TEST_SUITE_P(Cases, Truncated,
                         testing::Values(TruncationCase{"HeaderOnly", "", 17, true, 0},
                                         TruncationCase{"FirstByteOnly", "", 18, true, 1},
                                         TruncationCase{"CoderStartCut", "", 22, true, 1},
                                         TruncationCase{"LastByteMissing", "", -1, true, -1},
                                         TruncationCase{"Alice29LastByteMissing", "alice29.txt", -1, false, -1},
                                         TruncationCase{"Alice29Halved", "alice29.txt", 22000, true, 80414},
                                         TruncationCase{"KppknLastByteMissing", "kppkn.gtb", -1, true, -3}),
                         [](const testing::TestParamInfo<TruncationCase>& i) { return std::string(i.param.Name); });

// One damaged byte in the coded stream: decoding ends soon, either completing
// (with wrong bytes) or with the damaged-data status, never by a crash or a hang.
TEST(Container, FlippedBytesEndCleanly) {
  REQUIRE_SHARED();
  ScratchDir dir;
  std::string original;
  std::string packed = PackInto(dir.Path, "alice29.txt", &original);
  ASSERT_GT(packed.size(), 20000u);
  for (size_t at : {size_t{18}, size_t{19}, size_t{20}, size_t{100}, size_t{1000}, size_t{20000}, packed.size() - 1}) {
    SCOPED_TRACE(at);
    std::string damaged = packed;
    damaged[at] = static_cast<char>(damaged[at] ^ (at == 18 ? 0x01 : 0xff));
    WriteFile(dir.Path + "/d", damaged);
    ToolResult r = RunTool({"/decode", "/ts", "d", "r"}, dir.Path, "", 20);
    ASSERT_FALSE(r.TimedOut);
    EXPECT_TRUE(r.Status == 0 || r.Status == 246) << r.Status << " " << r.Out;
    if (r.Status == 0) {
      EXPECT_EQ(ReadFile(dir.Path + "/r").size(), original.size());
    }
  }
}

}  // namespace
