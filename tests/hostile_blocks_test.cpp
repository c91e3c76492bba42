// Block-format files made by hand to take a decoder's memory or time, or to
// slip a chain of copies past it, and the runs that the system's memory
// limits cut short. Each file ends with its status within seconds and a few
// MiB, under a small limit on the address space, through every way in: both
// command lines, from a file and from a pipe, and the library's calls; a
// refused allocation is a status, never an abort, and leaves no output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "block_support.h"
#include "common/container_header.h"
#include "frame/checksum.h"
#include "frame/copy_list.h"
#include "frame/records.h"
#include "test_support.h"
#include "vorl.h"

using namespace vorl;

namespace {

using vorltest::Bytes;
using vorltest::FileExists;
using vorltest::HandBlock;
using vorltest::HandMadeStream;
using vorltest::KiB;
using vorltest::MiB;
using vorltest::Novel;
using vorltest::ReadFile;
using vorltest::RunTool;
using vorltest::ScratchDir;
using vorltest::ToolResult;
using vorltest::WriteFile;

constexpr uint64_t GiB = 1024 * MiB;
#if defined(VORL_TESTS_SANITIZED)
// The sanitizers reserve terabytes of shadow memory: no limit on the address
// space can be set for them, nor resident memory measured.
constexpr uint64_t SmallAddressSpace = 0;
constexpr bool MeasuresMemory = false;
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space"
#else
constexpr uint64_t SmallAddressSpace = GiB;  // far below what the claims would take
constexpr bool MeasuresMemory = true;
#define SKIP_UNDER_SANITIZERS()
#endif
constexpr long FewKiB = 96 * 1024;  // resident memory of a run refused early: the tool and its tables
#if defined(__SANITIZE_ADDRESS__)
constexpr double QuickSeconds = 30;  // sanitized builds are several times slower
#else
constexpr double QuickSeconds = 5;
#endif

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
void Put(Bytes& into, const Bytes& part) { into.insert(into.end(), part.begin(), part.end()); }

StreamHeader HeaderOf(uint8_t version, uint32_t blockSize, uint64_t window) {
  StreamHeader h;
  h.Version = version;
  h.BlockSize = blockSize;
  h.MemLimitMb = 2047;
  h.Window = window;
  if (version != FormatVersion1) h.OptionSets = {OptionSet{}};
  return h;
}

Bytes RecordOf(BlockRecord r, uint8_t version) {
  r.Version = version;
  Bytes out(BlockRecordSize(version));
  SerializeBlockRecord(r, out.data());
  return out;
}

// A payload whose header gives `length` literal bytes of the default model
// under the largest memory limit, then `coded` bytes that no model checks first.
Bytes PayloadOf(uint32_t length, size_t coded) {
  ContainerHeader h;
  h.OriginalLength = length;
  h.MemLimitMb = 2047;
  h.MaxOrder1 = 32;
  h.MaxOrder2 = 256;
  Bytes p(ContainerHeaderSize);
  SerializeHeader(h, p.data());
  p.resize(ContainerHeaderSize + coded, 0x41);
  return p;
}

// A record claiming a payload of 5.5 GB, in a file that ends after it.
Bytes PayloadClaim() {
  const uint32_t literal = 100 * MiB;
  Bytes f = SerializeStreamHeader(HeaderOf(FormatVersion, MaxBlockSize, 0));
  Put(f, RecordOf({KindModelBlock, literal, 0, literal, 5500000000, 0, 0, 0}, FormatVersion));
  Put(f, Bytes(8, 0));
  return f;
}

// A record of 200 million copies: a copy list of 4 GB that the file lacks.
Bytes CopyCountClaim() {
  const uint32_t copies = 200000000;
  Bytes f = SerializeStreamHeader(HeaderOf(FormatVersion, MaxBlockSize, GiB));
  Put(f, RecordOf({KindModelBlockWithCopies, 1000, 0, 1000 + copies, 2000, copies, 0, 0}, FormatVersion));
  Put(f, Bytes(8, 0));
  return f;
}

// A block of 2 GiB of literal bytes that no model under 2047 MiB can hold:
// version 2 tells it by the record, version 1 by the payload's header.
Bytes LiteralBlock(uint8_t version) {
  Bytes payload = PayloadOf(MaxBlockSize, 1000);
  Bytes f = SerializeStreamHeader(HeaderOf(version, MaxBlockSize, 0));
  Put(f, RecordOf({KindModelBlock, MaxBlockSize, 0, MaxBlockSize, payload.size(), 0, 0,
                   Checksum64(payload.data(), payload.size())},
                  version));
  Put(f, payload);
  return f;
}

// One literal byte, then 31 copies each as long as everything before it: no
// more than 1 KiB that would restore 2 GiB, were copies allowed to chain.
Bytes Doubling() {
  std::vector<CopyEntry> copies;
  uint64_t original = 1;
  for (int i = 0; i < 31; i++) {
    copies.push_back({1, original, 0});
    original *= 2;
  }
  Bytes body = CodeCopyList(CopyCodingFixed, copies.data(), copies.size(), 0).Bytes;
  Put(body, PayloadOf(1, 1));
  Bytes f = SerializeStreamHeader(HeaderOf(FormatVersion, MaxBlockSize, GiB));
  Put(f, RecordOf({KindModelBlockWithCopies, 1, 0, original, 18, 31, 0, Checksum64(body.data(), body.size())},
                  FormatVersion));
  Put(f, body);
  return f;
}

ModelSettings Model(uint32_t order, uint32_t pathOrder, bool noPathCompression = false) {
  ModelSettings m;
  m.MaxOrder1 = order;
  m.MaxOrder2 = pathOrder;
  m.NoPathCompression = noPathCompression;
  return m;
}

// Blocks of 8 KiB, a window of 4 KiB, and the option set of the model the
// blocks are coded with.
StreamHeader SmallHeader() {
  StreamHeader h = HeaderOf(FormatVersion, 8 * KiB, 4096);
  h.OptionSets.clear();
  return h;
}

// Block 2 copies bytes that block 1 restored by a copy.
Bytes Chain() {
  return HandMadeStream(
      SmallHeader(),
      {{Novel(5000, 30, 4), {}}, {Novel(100, 31, 4), {{100, 1000, 3000}}}, {Novel(50, 32, 4), {{50, 500, 5200}}}},
      Model(4, 4, true));
}

// A payload coded with orders other than those its stream states.
Bytes OrdersDiffer() {
  StreamHeader h = SmallHeader();
  h.OptionSets = {{32, 256, 0, false}};
  return HandMadeStream(h, {{Novel(3000, 33, 4), {}}}, Model(4, 4, true));
}

// A sound stream whose orders pass the decoder's default limit.
Bytes HighOrders() { return HandMadeStream(SmallHeader(), {{Novel(2000, 34, 4), {}}}, Model(65536, 65536)); }

struct HostileCase {
  const char* Name;
  std::function<Bytes()> Make;
  int Status;           // as the "/" interface exits; the conventional one exits 1
  const char* Message;  // what the message says, after its newline
  uint64_t Block;       // the block at fault, decoded alone
};

const HostileCase HostileCases[] = {
    {"PayloadClaim", PayloadClaim, 246, "Wrong data: block 0 at original offset 0: packed file is truncated.", 0},
    {"CopyCountClaim", CopyCountClaim, 246, "Wrong data: block 0 at original offset 0: packed file is truncated.", 0},
    {"LiteralBlockV2", [] { return LiteralBlock(FormatVersion); }, 246,
     "Wrong data: block 0 at original offset 0: its 2147483647 literal bytes do not fit a model's memory limit of "
     "2047 MiB.",
     0},
    {"LiteralBlockV1", [] { return LiteralBlock(FormatVersion1); }, 246,
     "Wrong data: block 0 at original offset 0: its 2147483647 literal bytes do not fit a model's memory limit of "
     "2047 MiB.",
     0},
    {"Doubling", Doubling, 246,
     "Wrong data: block 0 at original offset 0: copy 1 has its source at stream offset 1 in bytes that block 0 "
     "copies.",
     0},
    {"Chain", Chain, 246,
     "Wrong data: block 2 at original offset 6100: copy 0 has its source at stream offset 5200 in bytes that block 1 "
     "copies.",
     2},
    {"OrdersDiffer", OrdersDiffer, 246,
     "Wrong data: block 0 at original offset 0: payload header's model options differ from option set 0 of the "
     "stream.",
     0},
    {"HighOrders", HighOrders, 255, "Stream 0 has orders 65536/65536, above the decoder's limit of 64/1024; ", 0},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name; }

class HostileBlocks : public ::testing::TestWithParam<HostileCase> {};

// The command lines, each from a file and the conventional one from a pipe.
TEST_P(HostileBlocks, CommandLinesEndAtOnceWithTheirStatus) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const std::string packed = Text(c.Make());
  WriteFile(dir.Path + "/h.vorled", packed);
  const bool conventional[] = {false, false, true, true, true, true};
  const std::vector<std::string> runs[] = {
      {"/v", "h.vorled"},  {"/decode", "h.vorled", "out"}, {"-t", "h.vorled"}, {"-dc", "h.vorled"}, {"-d", "h.vorled"},
      {"-dc", "-M", "8G"},  // from a pipe: nothing tells the claims from the truth until the input ends
  };
  for (size_t i = 0; i < std::size(runs); i++) {
    SCOPED_TRACE(runs[i][0] + " " + runs[i][1]);
    const std::string input = i == 5 ? packed : "";
    ToolResult r = RunTool(runs[i], dir.Path, input, 60, SmallAddressSpace);
    const std::string said = conventional[i] ? r.Err : r.Out + r.Err;
    EXPECT_EQ(r.Status, conventional[i] ? 1 : c.Status) << said;
    EXPECT_NE(said.find(c.Message), std::string::npos) << said;
    EXPECT_LT(r.Seconds, QuickSeconds);
    if (MeasuresMemory) {
      EXPECT_LT(r.PeakKiB, FewKiB);
    }
    EXPECT_FALSE(FileExists(dir.Path + "/h")) << "the conventional interface leaves no partial output";
  }
}

// The library's calls, in a child under the same limit on its address space:
// each returns its status, and none ends the process.
int InChild(uint64_t addressLimit, const std::function<int()>& call) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{addressLimit, addressLimit};
    if (addressLimit != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    _exit(-call() & 0xFF);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? -WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

struct Reading {
  const Bytes* Packed;
  size_t At = 0;
};

ptrdiff_t ReadBytes(void* opaque, void* bytes, size_t n) {
  auto& r = *static_cast<Reading*>(opaque);
  n = std::min(n, r.Packed->size() - r.At);
  std::memcpy(bytes, r.Packed->data() + r.At, n);
  r.At += n;
  return static_cast<ptrdiff_t>(n);
}

ptrdiff_t Discard(void*, const void*, size_t n) { return static_cast<ptrdiff_t>(n); }

TEST_P(HostileBlocks, LibraryCallsReturnTheirStatus) {
  const HostileCase& c = GetParam();
  const Bytes packed = c.Make();
  const int status = c.Status == 255 ? VORL_ERROR_ORDER_LIMIT : VORL_ERROR_DATA;
  EXPECT_EQ(InChild(SmallAddressSpace,
                    [&] {
                      vorl_ctx* ctx = vorl_create();
                      std::vector<uint8_t> dst(64 * KiB);
                      size_t written = 0;
                      int s = vorl_decode(ctx, dst.data(), dst.size(), &written, packed.data(), packed.size());
                      vorl_free(ctx);
                      return s;
                    }),
            status);
  EXPECT_EQ(InChild(SmallAddressSpace,
                    [&] {
                      vorl_ctx* ctx = vorl_create();
                      vorl_set_param(ctx, VORL_PARAM_MEMORY_BUDGET_MB, 8192);
                      Reading in{&packed};
                      int s = vorl_decode_stream(ctx, ReadBytes, &in, Discard, nullptr);
                      vorl_free(ctx);
                      return s;
                    }),
            status);
  EXPECT_EQ(InChild(SmallAddressSpace,
                    [&] {
                      vorl_ctx* ctx = vorl_create();
                      std::vector<uint8_t> dst(64 * KiB);
                      size_t written = 0;
                      int s = vorl_decode_block(ctx, vorltest::ReadAtBytes, const_cast<Bytes*>(&packed), packed.size(),
                                                c.Block, dst.data(), dst.size(), &written);
                      vorl_free(ctx);
                      return s;
                    }),
            status);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileBlocks, ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& c) { return c.param.Name; });

}  // namespace

// ---- The system's limits -------------------------------------------------------

namespace {

bool OnlyFiles(const std::string& dir, const std::vector<std::string>& expected) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  std::vector<std::string> wanted = expected;
  std::sort(wanted.begin(), wanted.end());
  return found == wanted;
}

// Too little address space for one model: every interface says so and
// leaves nothing behind; none aborts.
TEST(RefusedMemory, EachInterfaceFailsCleanly) {
  SKIP_UNDER_SANITIZERS();
  constexpr uint64_t Tight = 250 * MiB;
  ScratchDir dir;
  const Bytes input = Novel(2 * MiB, 40, 4);
  WriteFile(dir.Path + "/in", Text(input));
  ToolResult packed = RunTool({"-k", "-o", "p.vorled", "in"}, dir.Path);
  ASSERT_EQ(packed.Status, 0) << packed.Err;

  ToolResult slash = RunTool({"/k4096", "/ts", "in", "out"}, dir.Path, "", 60, Tight);
  EXPECT_EQ(slash.Status, 253) << slash.Out;
  EXPECT_NE(slash.Out.find("no mem for another SuperBlock."), std::string::npos) << slash.Out;
  ToolResult slashDecode = RunTool({"/decode", "p.vorled", "out"}, dir.Path, "", 60, Tight);
  EXPECT_EQ(slashDecode.Status, 253) << slashDecode.Out;
  EXPECT_TRUE(OnlyFiles(dir.Path, {"in", "p.vorled"}));

  ToolResult dash = RunTool({"-k", "in"}, dir.Path, "", 60, Tight);
  EXPECT_EQ(dash.Status, 1);
  EXPECT_EQ(dash.Err, "vorl: in: not enough memory\n");
  ToolResult dashDecode = RunTool({"-d", "-o", "out", "p.vorled"}, dir.Path, "", 60, Tight);
  EXPECT_EQ(dashDecode.Status, 1);
  EXPECT_EQ(dashDecode.Err, "vorl: p.vorled: not enough memory\n");
  EXPECT_TRUE(OnlyFiles(dir.Path, {"in", "p.vorled"}));

  const int encoded = InChild(120 * MiB, [&] {
    vorl_ctx* ctx = vorl_create();
    vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS);
    std::vector<uint8_t> dst(4 * MiB);
    size_t written = 0;
    int s = ctx == nullptr ? 99 : vorl_encode(ctx, dst.data(), dst.size(), &written, input.data(), input.size());
    vorl_free(ctx);
    return s;
  });
  EXPECT_EQ(encoded, VORL_ERROR_MEMORY);
}

// Room for a few models only: fewer blocks run at once, and the bytes are those of any other run.
TEST(RefusedMemory, AnAddressLimitRunsFewerBlocksAtOnce) {
  SKIP_UNDER_SANITIZERS();
  ScratchDir dir;
  WriteFile(dir.Path + "/in", Text(Novel(12 * MiB, 41, 4)));
  ToolResult free = RunTool({"/k1024", "/o3", "/j12", "/ts", "in", "free.v"}, dir.Path);
  ASSERT_EQ(free.Status, 0) << free.Out;
  ToolResult tight = RunTool({"/k1024", "/o3", "/j12", "/ts", "in", "tight.v"}, dir.Path, "", 120, 800 * MiB);
  ASSERT_EQ(tight.Status, 0) << tight.Out;
  EXPECT_TRUE(ReadFile(dir.Path + "/tight.v") == ReadFile(dir.Path + "/free.v"));
  EXPECT_NE(free.Out.find("Threads=12,"), std::string::npos) << free.Out;
  EXPECT_EQ(tight.Out.find("Threads=12,"), std::string::npos) << tight.Out;
  ToolResult decoded = RunTool({"/decode", "/j12", "/ts", "tight.v", "-"}, dir.Path, "", 120, 800 * MiB);
  EXPECT_EQ(decoded.Status, 0) << decoded.Err;
  EXPECT_TRUE(decoded.Out == ReadFile(dir.Path + "/in"));
}

// A tiny file needs a tiny part of the budget: its window is its length and
// its block's model what 13 bytes can make.
TEST(TinyInput, PacksTestsAndCatsUnderSixtyFourMiB) {
  ScratchDir dir;
  WriteFile(dir.Path + "/tiny", "hello, world\n");
  const std::vector<std::string> runs[] = {
      {"-M", "64M", "-k", "tiny"},         {"-M", "64M", "-t", "tiny.vorled"},
      {"-M", "64M", "-dc", "tiny.vorled"}, {"/k4096", "/u64", "/ts", "tiny", "t.v"},
      {"/decode", "/u64", "t.v", "-"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run[2]);
    ToolResult r = RunTool(run, dir.Path);
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
    if (MeasuresMemory) {
      EXPECT_LT(r.PeakKiB, 64 * 1024);
    }
    if (run[2] == "-dc" || run[0] == "/decode") {
      EXPECT_EQ(r.Out, "hello, world\n");
    }
  }
}

}  // namespace

namespace {

// A model memory limit below what the fixed arrays and one block need is
// refused before anything is written, standard output included.
TEST(ModelMemory, CheckedBeforeAnythingIsWritten) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", Text(Novel(64 * KiB, 42, 4)));
  ToolResult dash = RunTool({"-c", "--model-memory=20M", "in"}, dir.Path);
  EXPECT_EQ(dash.Status, 1);
  EXPECT_EQ(dash.Out, "");
  EXPECT_EQ(dash.Err, "vorl: --model-memory: Specified memory limit is too small even for required static arrays.\n");
  ToolResult slash = RunTool({"/k4096", "/m20", "/ts", "in", "-"}, dir.Path);
  EXPECT_EQ(slash.Status, 254);
  EXPECT_EQ(slash.Out, "");
  // A block of 64 KiB fits a limit of 24 MiB beside the fixed arrays.
  ToolResult fits = RunTool({"/k64", "/m24", "/ts", "in", "-"}, dir.Path);
  EXPECT_EQ(fits.Status, 0) << fits.Err;

  vorl_ctx* ctx = vorl_create();
  ASSERT_EQ(vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS), VORL_OK);
  ASSERT_EQ(vorl_set_param(ctx, VORL_PARAM_MEMORY_LIMIT_MB, 20), VORL_OK);
  const Bytes input = Novel(5 * MiB, 43, 4);
  std::vector<uint8_t> dst(6 * MiB);
  size_t written = 1;
  EXPECT_EQ(vorl_encode(ctx, dst.data(), dst.size(), &written, input.data(), input.size()), VORL_ERROR_IO);
  EXPECT_EQ(written, 0u);
  vorl_free(ctx);
}

// Figures a header states wrongly show as huge, never wrapped round to small ones.
TEST(BudgetFigures, SaturateInsteadOfWrapping) {
  Failure f;
  EXPECT_FALSE(CheckWindowBudget(uint64_t{1} << 30, UINT64_MAX, 1 << 20, f));
  EXPECT_STREQ(f.Message,
               "\nMemory budget of 1024 MiB is below the 17592186044417 MiB that one block and the window of "
               "17592186044416 MiB of restored bytes need; decoding into a file needs no window.");
  Failure g;
  EXPECT_FALSE(CheckStageBudget(uint64_t{1} << 30, UINT64_MAX - 1, UINT64_MAX - 1, g));
  EXPECT_STREQ(g.Message, "\nMemory budget of 1024 MiB is below the 17592186044416 MiB that one block needs.");
}

}  // namespace
