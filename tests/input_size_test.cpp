// An input too large for one stream: its length alone leaves no room under
// the largest memory limit beside the model's fixed arrays. A regular file is
// refused by its size before anything of it is read, also when it has no
// storage behind that size (a sparse file), with a message that points to the
// block format; no output is created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vorltest;

struct SizeCase {
  const char* Name;
  off_t Size;
  std::vector<std::string> Options;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.Name; }

class TooLargeForOneStream : public testing::TestWithParam<SizeCase> {};

TEST_P(TooLargeForOneStream, RefusedUnread) {
  const SizeCase& c = GetParam();
  ScratchDir dir;
  const std::string big = dir.Path + "/big";
  WriteFile(big, "");
  ASSERT_EQ(truncate(big.c_str(), c.Size), 0);
  std::vector<std::string> args = c.Options;
  args.insert(args.end(), {"big", "big.v"});
  ToolResult r = RunTool(args, dir.Path, "", 120);
  EXPECT_EQ(r.Status, 254);
  const std::string message = "\nInput file is too large for one stream; the block format takes any size.\n";
  ASSERT_GE(r.Out.size(), message.size());
  EXPECT_EQ(r.Out.substr(r.Out.size() - message.size()), message);
  EXPECT_FALSE(FileExists(dir.Path + "/big.v"));
  // Reading it would have taken gigabytes.
  EXPECT_LT(r.PeakKiB, 256 << 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, TooLargeForOneStream,
                         testing::Values(SizeCase{"LargestLimit", off_t{2047} << 20, {}},
                                         // A smaller limit would fail anyway; the length is the reason given.
                                         SizeCase{"SmallLimitGiven", off_t{2047} << 20, {"/m100"}},
                                         SizeCase{"ThreeGiB", off_t{3} << 30, {"/ts"}},
                                         SizeCase{"PastFourGiB", (off_t{4} << 30) + 1, {}}),
                         [](const testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.Name); });

}  // namespace
