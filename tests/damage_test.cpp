// Damaged packed files. The format has no checksum, so damage is not always
// detected, but no packed file may crash the decoder, hang it, trip a
// sanitizer, or make it write anything but the named output file. Every run
// here decodes in an empty directory of its own and must end, within a time
// bound, with one of the statuses the tool documents, leaving at most the
// output file beside the packed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using vorltest::ReadFile;
using vorltest::RunTool;
using vorltest::SharedDir;
using vorltest::ToolResult;
using vorltest::WriteFile;

#if defined(__SANITIZE_ADDRESS__)
constexpr int RunSeconds = 120;  // sanitized builds are several times slower
#else
constexpr int RunSeconds = 30;
#endif

constexpr size_t PieceBytes = 20000;  // of each corpus file: enough for a real model, fast to decode
constexpr size_t HeaderBytes = 17;

constexpr int Completed = 0, UsageError = 255, FileError = 254, BadHeader = 253, WrongData = 246;

struct Setting {
  const char* Name;
  std::vector<std::string> Options;
};
const Setting Settings[] = {{"defaults", {}}, {"npc_o8", {"/npc", "/o8"}}, {"so8", {"/so8"}}, {"o1", {"/o1"}}};
const std::string Sources[] = {"alice29.txt", "geo.protodata"};
void PrintTo(const Setting& s, std::ostream* os) { *os << s.Name; }

std::string Piece(const std::string& source) {
  return ReadFile(SharedDir() + "/corpus/" + source).substr(0, PieceBytes);
}

// The packed form of `text` under a setting, made once per test process.
const std::string& Packed(const std::string& text, const Setting& s) {
  static std::map<std::string, std::string> cache;
  std::string key = std::string(s.Name) + "/" + vorltest::Sha256Hex(text);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  std::string dir = vorltest::MakeTempDir();
  WriteFile(dir + "/piece", text);
  std::vector<std::string> args = {"/ts"};
  args.insert(args.end(), s.Options.begin(), s.Options.end());
  args.insert(args.end(), {"piece", "piece.vorled"});
  ToolResult r = RunTool(args, dir, "", RunSeconds);
  std::string packed = r.Status == 0 ? ReadFile(dir + "/piece.vorled") : std::string();
  std::filesystem::remove_all(dir);
  return cache.emplace(key, packed).first->second;
}

struct Decoded {
  ToolResult Run;
  bool OutputMade = false;
  std::string Output;
  std::vector<std::string> Stray;  // anything else the run left or changed in its directory
  double Seconds = 0;
};

// Decodes `packed` as in.vorled into out, in a fresh empty directory.
Decoded DecodeAlone(const std::string& packed) {
  Decoded d;
  std::string dir = vorltest::MakeTempDir();
  WriteFile(dir + "/in.vorled", packed);
  auto start = std::chrono::steady_clock::now();
  d.Run = RunTool({"/decode", "/ts", "in.vorled", "out"}, dir, "", RunSeconds);
  d.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name == "out") {
      d.OutputMade = true;
      d.Output = ReadFile(entry.path().string());
    } else if (name != "in.vorled" || ReadFile(entry.path().string()) != packed) {
      d.Stray.push_back(name);
    }
  }
  std::filesystem::remove_all(dir);
  return d;
}

std::string Shown(const Decoded& d) {
  std::string s = "status " + std::to_string(d.Run.Status) + (d.Run.TimedOut ? " (timed out)" : "") + " after " +
                  std::to_string(d.Seconds) + " s; stdout: " + d.Run.Out.substr(0, 300);
  if (!d.Run.Err.empty()) s += "; stderr: " + d.Run.Err.substr(0, 3000);
  return s;
}

// What every run must satisfy, whatever the damage.
void ExpectSafe(const Decoded& d, const std::vector<int>& statuses, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_FALSE(d.Run.TimedOut) << Shown(d);
  EXPECT_NE(d.Run.Status, -1) << "killed by a signal; " << Shown(d);
  EXPECT_EQ(d.Run.Err.find("ERROR: AddressSanitizer"), std::string::npos) << d.Run.Err;
  EXPECT_EQ(d.Run.Err.find("runtime error:"), std::string::npos) << d.Run.Err;
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), d.Run.Status), statuses.end()) << Shown(d);
  EXPECT_TRUE(d.Stray.empty()) << "left or changed " << d.Stray.front();
}

uint32_t OriginalLength(const std::string& packed) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t{static_cast<uint8_t>(packed[i])} << (8 * i);
  return v;
}

// Pieces of two corpus files, packed under four settings.
class DamagedPackedFile : public ::testing::TestWithParam<std::tuple<std::string, Setting>> {
 protected:
  void SetUp() override {
    REQUIRE_SHARED();
    source_ = std::get<0>(GetParam());
    piece_ = Piece(source_);
    packed_ = Packed(piece_, std::get<1>(GetParam()));
    ASSERT_GT(packed_.size(), 40u) << "could not pack " << source_;
    ASSERT_EQ(OriginalLength(packed_), PieceBytes);
  }
  std::mt19937 Random() const {
    // Seeded by the case, so every run damages the same bytes.
    uint32_t seed = 2166136261u;
    for (char ch : source_ + "/" + std::get<1>(GetParam()).Name) seed = (seed ^ static_cast<uint8_t>(ch)) * 16777619u;
    return std::mt19937(seed);
  }
  std::string source_, piece_, packed_;
};

TEST_P(DamagedPackedFile, CutShortAtAnyLength) {
  const size_t size = packed_.size();
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 20; n++) lengths.push_back(n);
  for (size_t n : {size_t{21}, size_t{22}, size_t{23}, size_t{24}, size_t{30}, size_t{64}, size_t{257}, size_t{1000},
                   size / 3, size / 2, size - 5, size - 2, size - 1, size})
    lengths.push_back(n);
  for (size_t n : lengths) {
    Decoded d = DecodeAlone(packed_.substr(0, n));
    std::string what = "cut to " + std::to_string(n) + " of " + std::to_string(size) + " bytes";
    if (n < HeaderBytes) {
      ExpectSafe(d, {BadHeader}, what);
      EXPECT_NE(d.Run.Out.find("Bad archive header: file is too short."), std::string::npos)
          << what << ": " << Shown(d);
      EXPECT_FALSE(d.OutputMade) << what;
    } else if (n < size) {
      // Some byte the decoder needs is missing: it stops at its first read
      // past the end, having restored the positions before it.
      ExpectSafe(d, {WrongData}, what);
      EXPECT_NE(d.Run.Out.find("packed file is truncated"), std::string::npos) << what << ": " << Shown(d);
      EXPECT_LT(d.Output.size(), PieceBytes) << what;
      EXPECT_TRUE(d.Output == piece_.substr(0, d.Output.size())) << what << ": the intact part decodes wrong";
    } else {
      ExpectSafe(d, {Completed}, what);
      EXPECT_TRUE(d.Output == piece_) << "the whole file no longer decodes";
    }
  }
}

TEST_P(DamagedPackedFile, FlippedOverwrittenDroppedOrAddedBytes) {
  std::mt19937 rng = Random();
  const size_t size = packed_.size();
  auto at = [&](size_t from) { return from + rng() % (size - from); };
  struct Damaged {
    std::string What, Bytes;
  };
  std::vector<Damaged> cases;
  auto add = [&](const std::string& what, const std::function<void(std::string&)>& change) {
    std::string b = packed_;
    change(b);
    cases.push_back({what, b});
  };
  // Single flipped bits: the raw first byte, the first coded byte (always 0),
  // the bytes that fill the decoder's code at start, the last byte, and
  // places spread over the stream.
  std::vector<size_t> flips = {HeaderBytes,     HeaderBytes + 1, HeaderBytes + 2,
                               HeaderBytes + 4, HeaderBytes + 5, size - 1};
  for (int i = 0; i < 10; i++) flips.push_back(at(HeaderBytes + 6));
  for (size_t pos : flips) {
    int bit = static_cast<int>(rng() % 8);
    add("bit " + std::to_string(bit) + " of byte " + std::to_string(pos) + " flipped",
        [&](std::string& b) { b[pos] = static_cast<char>(b[pos] ^ (1 << bit)); });
  }
  for (int i = 0; i < 8; i++) {
    size_t pos = at(HeaderBytes);
    uint8_t value = static_cast<uint8_t>(rng());
    add("byte " + std::to_string(pos) + " overwritten with " + std::to_string(value),
        [&](std::string& b) { b[pos] = static_cast<char>(value); });
  }
  size_t block = HeaderBytes + 1 + rng() % (size - HeaderBytes - 1 - 64);
  add("64 bytes from " + std::to_string(block) + " zeroed", [&](std::string& b) { b.replace(block, 64, 64, '\0'); });
  add("64 bytes from " + std::to_string(block) + " set to 0xFF",
      [&](std::string& b) { b.replace(block, 64, 64, '\xFF'); });
  add("64 bytes from " + std::to_string(block) + " random", [&](std::string& b) {
    for (size_t i = 0; i < 64; i++) b[block + i] = static_cast<char>(rng());
  });
  size_t gap = at(HeaderBytes + 1);
  add("byte " + std::to_string(gap) + " dropped", [&](std::string& b) { b.erase(gap, 1); });
  add("a byte inserted at " + std::to_string(gap), [&](std::string& b) { b.insert(gap, 1, '\x5A'); });
  add("the coded stream replaced by random bytes", [&](std::string& b) {
    for (size_t i = HeaderBytes + 1; i < b.size(); i++) b[i] = static_cast<char>(rng());
  });

  for (const Damaged& c : cases) {
    Decoded d = DecodeAlone(c.Bytes);
    ExpectSafe(d, {Completed, WrongData}, c.What);
    if (d.Run.Status == Completed) {
      EXPECT_EQ(d.Output.size(), PieceBytes) << c.What;
    }
  }

  // Bytes after the coded stream are damage, found once every position is
  // decoded; the restored bytes stay.
  std::string tail(100, '\0');
  for (char& ch : tail) ch = static_cast<char>(rng());
  Decoded d = DecodeAlone(packed_ + tail);
  ExpectSafe(d, {WrongData}, "100 bytes appended");
  EXPECT_NE(d.Run.Out.find("packed file goes on after its coded stream"), std::string::npos) << Shown(d);
  EXPECT_TRUE(d.Output == piece_) << "bytes after the coded stream changed the output";
}

INSTANTIATE_TEST_SUITE_P(CorpusPieces, DamagedPackedFile,
                         ::testing::Combine(::testing::ValuesIn(Sources), ::testing::ValuesIn(Settings)),
                         [](const ::testing::TestParamInfo<DamagedPackedFile::ParamType>& c) {
                           std::string name = std::get<0>(c.param) + "_" + std::get<1>(c.param).Name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// Headers with each field at or just past the edge of what the decoder takes,
// in front of a real coded stream (2000 bytes of text packed with the
// defaults): under any other model it decodes as garbage.
struct HeaderCase {
  const char* Name;
  uint32_t Length;
  uint8_t NoPathCompression;
  uint16_t MemLimitMb;
  uint32_t MaxOrder1, MaxOrder2;
  uint16_t sMaxOrder1;
  std::vector<int> Statuses;
  const char* Message;  // part of what the run prints, or empty
  int Body = 0;         // 0: the whole coded part; otherwise only that many bytes of it (-1: none)
};

constexpr uint32_t TextLength = 2000;
constexpr uint32_t Huge = 0xFFFFFFFFu;
const std::vector<int> Decodes = {Completed, WrongData};
const std::vector<int> NoMemory = {FileError, BadHeader};
const char* const MemoryMessage = "Specified memory limit is too small even for required static arrays.";

const HeaderCase HeaderCases[] = {
    {"Matching", TextLength, 0, 2047, 32, 256, 0, {Completed}, ""},
    // Orders.
    {"OrdersZero", TextLength, 0, 2047, 0, 0, 0, Decodes, ""},
    {"OrderZeroDeterministicMax", TextLength, 0, 2047, 0, 65536, 0, Decodes, ""},
    {"OrdersMax", TextLength, 0, 2047, 65536, 65536, 0, Decodes, ""},
    {"OrdersMaxNoPathCompression", TextLength, 1, 2047, 65536, 65536, 0, Decodes, ""},
    {"Order1PastMax", TextLength, 0, 2047, 65537, 65537, 0, {UsageError}, "MaxOrder is out of bounds"},
    {"Order2PastMax", TextLength, 0, 2047, 32, 65537, 0, {UsageError}, "MaxOrder is out of bounds"},
    {"OrdersAllOnes", TextLength, 0, 2047, Huge, Huge, 0, {UsageError}, "MaxOrder is out of bounds"},
    {"Order2BelowOrder1", TextLength, 0, 2047, 33, 32, 0, {BadHeader}, "MaxOrder2<MaxOrder1"},
    {"NoPathCompressionWithDeeperOrder2", TextLength, 1, 2047, 4, 300, 0, Decodes, ""},
    // Memory limit.
    {"MemZero", TextLength, 0, 0, 32, 256, 0, {BadHeader}, "MemLimitMb is incorrect"},
    {"Mem11", TextLength, 0, 11, 32, 256, 0, {BadHeader}, "MemLimitMb is incorrect"},
    {"Mem12", TextLength, 0, 12, 32, 256, 0, {FileError}, MemoryMessage},
    {"Mem22", TextLength, 0, 22, 32, 256, 0, {FileError}, MemoryMessage},
    {"Mem23", TextLength, 0, 23, 32, 256, 0, Decodes, ""},
    {"Mem23OrdersMax", TextLength, 0, 23, 65536, 65536, 0, {FileError}, MemoryMessage},
    {"Mem2047", TextLength, 1, 2047, 8, 8, 0, Decodes, ""},
    {"Mem2048", TextLength, 0, 2048, 32, 256, 0, {BadHeader}, "MemLimitMb is incorrect"},
    {"MemAllOnes", TextLength, 0, 0xFFFF, 32, 256, 0, {BadHeader}, "MemLimitMb is incorrect"},
    // Fixedly distant contexts.
    {"Sparse1", TextLength, 1, 2047, 4, 4, 1, Decodes, ""},
    {"Sparse2", TextLength, 1, 2047, 4, 4, 2, Decodes, ""},
    {"Sparse32", TextLength, 1, 2047, 4, 4, 32, Decodes, ""},
    {"Sparse32OrderZero", TextLength, 1, 2047, 0, 0, 32, Decodes, ""},
    {"Sparse33", TextLength, 1, 2047, 4, 4, 33, {BadHeader}, "sMaxOrder1>MAX_sMaxOrder1"},
    {"SparseAllOnes", TextLength, 1, 2047, 4, 4, 0xFFFF, {BadHeader}, "sMaxOrder1>MAX_sMaxOrder1"},
    {"Sparse1WithPathCompression", TextLength, 0, 2047, 4, 8, 1, Decodes, ""},
    {"Sparse2WithPathCompression", TextLength, 0, 2047, 4, 8, 2, {BadHeader}, "Bad archive header"},
    {"Sparse32WithPathCompression", TextLength, 0, 2047, 32, 256, 32, {BadHeader}, "Bad archive header"},
    // The path-compression byte: anything but 0 means off.
    {"NoPathCompression2", TextLength, 2, 2047, 32, 32, 0, Decodes, ""},
    {"NoPathCompressionFF", TextLength, 0xFF, 2047, 32, 32, 8, Decodes, ""},
    // Lengths.
    {"LengthZero", 0, 0, 2047, 32, 256, 0, {WrongData}, "packed file goes on after its coded stream"},
    {"LengthZeroNothingAfter", 0, 0, 2047, 32, 256, 0, {Completed}, "", -1},
    {"LengthOne", 1, 0, 2047, 32, 256, 0, {WrongData}, "packed file goes on after its coded stream"},
    {"LengthOneOnlyItsByte", 1, 0, 2047, 32, 256, 0, {Completed}, "", 1},
    {"LengthLowered", TextLength - 10, 0, 2047, 32, 256, 0, {WrongData}, "packed file goes on after its coded stream"},
    {"LengthOneNothingAfter", 1, 0, 2047, 32, 256, 0, {WrongData}, "packed file is truncated", -1},
    {"LengthTwoNoCodedByte", 2, 0, 2047, 32, 256, 0, {WrongData}, "packed file is truncated", 1},
    {"LengthTwoShortCode", 2, 0, 2047, 32, 256, 0, {WrongData}, "packed file is truncated", 3},
    {"LengthLongerThanStream", 4 * TextLength, 0, 2047, 32, 256, 0, Decodes, ""},
    {"LengthAllOnes", Huge, 0, 2047, 32, 256, 0, NoMemory, ""},
    {"LengthWrapsWithBlockOverhead", Huge - 7, 0, 2047, 32, 256, 0, NoMemory, ""},
    {"LengthTwoGiB", 0x80000000u, 0, 2047, 32, 256, 0, NoMemory, ""},
    {"LengthJustOverLimit", 2047u << 20, 1, 2047, 0, 0, 0, NoMemory, ""},
    {"LengthAllOnesOrdersMax", Huge, 0, 2047, 65536, 65536, 0, NoMemory, ""},
    {"LengthAllOnesSparse", Huge, 1, 2047, 32, 32, 32, NoMemory, ""},
    {"LengthAllOnesMem12", Huge, 0, 12, 32, 256, 0, NoMemory, ""},
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.Name; }

std::string HeaderBytesOf(const HeaderCase& c) {
  std::string h;
  auto put = [&](uint32_t v, int width) {
    for (int i = 0; i < width; i++) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(c.Length, 4);
  put(c.NoPathCompression, 1);
  put(c.MemLimitMb, 2);
  put(c.MaxOrder1, 4);
  put(c.MaxOrder2, 4);
  put(c.sMaxOrder1, 2);
  return h;
}

class DamagedHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DamagedHeader, EndsWithADocumentedStatus) {
  REQUIRE_SHARED();
  const HeaderCase& c = GetParam();
  const std::string text = Piece("alice29.txt").substr(0, TextLength);
  const std::string& packed = Packed(text, Settings[0]);
  ASSERT_GT(packed.size(), HeaderBytes + 6);
  std::string body = packed.substr(HeaderBytes);
  if (c.Body < 0) body.clear();
  if (c.Body > 0) body.resize(static_cast<size_t>(c.Body));
  Decoded d = DecodeAlone(HeaderBytesOf(c) + body);
  ExpectSafe(d, c.Statuses, c.Name);
  if (*c.Message != '\0') {
    EXPECT_NE(d.Run.Out.find(c.Message), std::string::npos) << Shown(d);
  }
  if (d.Run.Status == Completed) {
    ASSERT_TRUE(d.OutputMade);
    EXPECT_EQ(d.Output.size(), c.Length);
    if (c.Length <= TextLength && c.MaxOrder1 == 32 && c.MaxOrder2 == 256 && c.NoPathCompression == 0) {
      EXPECT_TRUE(d.Output == text.substr(0, c.Length)) << "the matching header no longer decodes its text";
    }
  }
  if (c.Length >= (12u << 20)) {
    EXPECT_LT(d.Seconds, RunSeconds / 4.0) << "a length the memory cannot hold fails at once";
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedHeader, ::testing::ValuesIn(HeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& c) { return c.param.Name; });

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Files made to keep a decoder busy or to slip past it: each ends with the
// damaged-data status, and the restored file holds exactly what the stream
// carried before the fault was certain. The ctest time-out guards against a
// hang; no time is asserted here.
struct HostileCase {
  const char* Name;
  std::function<std::string()> Bytes;
  const char* Message;
  std::function<std::string()> Restored;
};

const HostileCase HostileCases[] = {
    // A header promising 2,097,152,000 bytes under the defaults, then 9 bytes:
    // the raw 'A' and a stream that decodes as a run of 'A' until it runs out.
    {"NineBytesForTwoGigabytes", [] { return FromHex("0000007d00ff0720000000000100000000410001020304050607"); },
     "packed file is truncated", [] { return std::string(5017328, 'A'); }},
    // The whole of alice29.txt with its length lowered by one: the last
    // position is not decoded, and the stream goes on after the others.
    {"LengthLoweredByOne",
     [] {
       std::string packed = Packed(ReadFile(SharedDir() + "/corpus/alice29.txt"), Settings[0]);
       uint32_t length = OriginalLength(packed) - 1;
       for (int i = 0; i < 4; i++) packed[i] = static_cast<char>(length >> (8 * i));
       return packed;
     },
     "packed file goes on after its coded stream",
     [] {
       std::string text = ReadFile(SharedDir() + "/corpus/alice29.txt");
       return text.substr(0, text.size() - 1);
     }},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name; }

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, EndsAtTheFaultWithWhatCameBefore) {
  REQUIRE_SHARED();
  const HostileCase& c = GetParam();
  std::string dir = vorltest::MakeTempDir();
  WriteFile(dir + "/in.vorled", c.Bytes());
  ToolResult r = RunTool({"/decode", "/ts", "in.vorled", "out"}, dir, "", 3600);
  EXPECT_EQ(r.Status, WrongData) << r.Out;
  EXPECT_EQ(r.Out, std::string("\nWrong data: ") + c.Message + ".\n");
  std::string restored = ReadFile(dir + "/out");
  EXPECT_EQ(restored.size(), c.Restored().size());
  EXPECT_TRUE(restored == c.Restored()) << "restored bytes differ";
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& c) { return c.param.Name; });

}  // namespace
