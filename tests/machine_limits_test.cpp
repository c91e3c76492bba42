// The limits a container sets through cgroups, read from made-up trees of
// /proc and /sys files: versions 1 and 2, nested cgroups whose tightest limit
// counts, a hierarchy mounted at a cgroup of its own (a container without a
// cgroup namespace), "no limit" in both versions' words, and the usual places
// when mountinfo cannot be read.
#include "platform/machine_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using namespace vorl;

namespace {

using namespace vorltest;

struct CgroupCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Files;  // path under the root, text
  uint32_t CpuQuota;
  uint64_t MemoryLimit;
};

void PrintTo(const CgroupCase& c, std::ostream* os) { *os << c.Name; }

const std::string kUnified = "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw\n";
// Version 1 beside an empty version 2 hierarchy, as systemd mounts them; the
// memory hierarchy shows the container's own cgroup at its mount point.
const std::string kHybrid =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 /ctr /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kHybridMembership = "9:name=systemd:/\n4:memory:/ctr/job\n1:cpu,cpuacct:/ctr/job\n0::/\n";

const std::vector<CgroupCase> kCgroupCases = {
    {"Version2NestedTightestCounts",
     {{"proc/self/cgroup", "0::/box/inner\n"},
      {"proc/self/mountinfo", kUnified},
      {"sys/fs/cgroup/box/cpu.max", "150000 100000\n"},
      {"sys/fs/cgroup/box/memory.max", "1073741824\n"},
      {"sys/fs/cgroup/box/inner/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/box/inner/memory.max", "max\n"}},
     2,
     uint64_t{1} << 30},
    {"Version2InnerTighter",
     {{"proc/self/cgroup", "0::/box/inner\n"},
      {"proc/self/mountinfo", kUnified},
      {"sys/fs/cgroup/box/cpu.max", "800000 100000\n"},
      {"sys/fs/cgroup/box/memory.max", "max\n"},
      {"sys/fs/cgroup/box/inner/cpu.max", "50000 100000\n"},
      {"sys/fs/cgroup/box/inner/memory.max", "536870912\n"}},
     1,
     uint64_t{512} << 20},
    {"Version1Hybrid",
     {{"proc/self/cgroup", kHybridMembership},
      {"proc/self/mountinfo", kHybrid},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/ctr/job/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/ctr/job/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "805306368\n"}},
     3,
     uint64_t{768} << 20},
    {"Version1NoLimits",
     {{"proc/self/cgroup", kHybridMembership},
      {"proc/self/mountinfo", kHybrid},
      {"sys/fs/cgroup/cpu,cpuacct/ctr/job/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/ctr/job/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "9223372036854771712\n"}},
     0,
     0},
    {"UsualPlacesWithoutMountinfo",
     {{"proc/self/cgroup", "0::/svc\n"},
      {"sys/fs/cgroup/svc/cpu.max", "400000 100000\n"},
      {"sys/fs/cgroup/svc/memory.max", "2147483648\n"}},
     4,
     uint64_t{2} << 30},
    {"NothingToRead", {}, 0, 0},
};

class CgroupTree : public testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupTree, GivesTheTightestQuotaAndMemoryLimit) {
  const CgroupCase& c = GetParam();
  ScratchDir root;
  for (const auto& [path, text] : c.Files) {
    const std::string full = root.Path + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    WriteFile(full, text);
  }
  CgroupLimits limits = ReadCgroupLimits(root.Path);
  EXPECT_EQ(limits.CpuQuota, c.CpuQuota);
  EXPECT_EQ(limits.MemoryLimit, c.MemoryLimit);
  // What the process may use is the smaller of the machine's figure and the limit.
  const uint32_t cpus = AffinityCpus();
  EXPECT_EQ(UsableCpus(root.Path), c.CpuQuota != 0 ? std::min(cpus, c.CpuQuota) : cpus);
  const uint64_t physical = PhysicalMemory();
  EXPECT_EQ(UsableMemory(root.Path), c.MemoryLimit != 0 ? std::min(physical, c.MemoryLimit) : physical);
}

INSTANTIATE_TEST_SUITE_P(Cases, CgroupTree, testing::ValuesIn(kCgroupCases),
                         [](const testing::TestParamInfo<CgroupCase>& i) { return std::string(i.param.Name); });

}  // namespace
