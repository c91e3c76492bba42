#include "platform/machine_limits.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace vorl {

namespace {

// Version 1 states "no limit" as the largest count of pages a counter holds
// (2^63 rounded down to a page); any figure from 2^62 on is taken as none.
constexpr uint64_t NoMemoryLimit = uint64_t{1} << 62;

// The largest CPU set the affinity is asked with, in CPUs.
constexpr int MaxCpuSet = 1 << 22;

bool ReadSmallFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  text->clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  std::fclose(f);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A count in decimal digits alone (a sign, "max" or a blank is not one).
bool ParseCount(const std::string& word, uint64_t* value) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  *value = std::strtoull(word.c_str(), nullptr, 10);
  return errno == 0;
}

// The first word of a file, which holds a count.
bool ReadCount(const std::string& path, uint64_t* value) {
  std::string text;
  if (!ReadSmallFile(path, &text)) return false;
  std::istringstream in(text);
  std::string word;
  return static_cast<bool>(in >> word) && ParseCount(word, value);
}

void TakeQuota(CgroupLimits& limits, uint64_t quota, uint64_t period) {
  if (quota == 0 || period == 0) return;
  uint64_t cpus = quota / period + (quota % period != 0);
  uint32_t narrowed = static_cast<uint32_t>(std::min<uint64_t>(cpus, UINT32_MAX));
  if (limits.CpuQuota == 0 || narrowed < limits.CpuQuota) limits.CpuQuota = narrowed;
}

void TakeMemory(CgroupLimits& limits, uint64_t bytes) {
  if (bytes >= NoMemoryLimit) return;
  if (limits.MemoryLimit == 0 || bytes < limits.MemoryLimit) limits.MemoryLimit = bytes;
}

// The limits one cgroup directory states, of either version; a file that is
// not there states nothing.
void ReadLimitsOf(const std::string& dir, CgroupLimits& limits) {
  std::string text;
  if (ReadSmallFile(dir + "/cpu.max", &text)) {  // version 2: "QUOTA PERIOD", QUOTA "max" for none
    std::istringstream in(text);
    std::string quota, period;
    uint64_t q, p;
    if (in >> quota >> period && ParseCount(quota, &q) && ParseCount(period, &p)) TakeQuota(limits, q, p);
  }
  uint64_t quota, period;  // version 1: a quota of -1 for none
  if (ReadCount(dir + "/cpu.cfs_quota_us", &quota) && ReadCount(dir + "/cpu.cfs_period_us", &period))
    TakeQuota(limits, quota, period);
  uint64_t bytes;
  if (ReadCount(dir + "/memory.max", &bytes)) TakeMemory(limits, bytes);  // version 2: "max" for none
  if (ReadCount(dir + "/memory.limit_in_bytes", &bytes)) TakeMemory(limits, bytes);
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// A path of mountinfo, whose blanks and backslashes are written as octal escapes.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// One mounted cgroup hierarchy: where it is mounted, which cgroup shows at
// that place (a container sees its own cgroup as the root), and its version
// and controllers.
struct CgroupMount {
  std::string MountPoint;
  std::string Root;
  bool Unified = false;              // version 2
  std::vector<std::string> Options;  // version 1: its super options, the controllers among them
};

std::vector<CgroupMount> ReadMounts(const std::string& root) {
  std::vector<CgroupMount> mounts;
  std::string text;
  if (!ReadSmallFile(root + "/proc/self/mountinfo", &text)) return mounts;
  for (const std::string& line : Split(text, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    std::istringstream in(line);
    std::vector<std::string> fields;
    std::string field;
    while (in >> field) fields.push_back(field);
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    if (type != "cgroup" && type != "cgroup2") continue;
    CgroupMount m;
    m.Root = Unescape(fields[3]);
    m.MountPoint = Unescape(fields[4]);
    m.Unified = type == "cgroup2";
    m.Options = Split(dash[3], ',');
    mounts.push_back(m);
  }
  return mounts;
}

// Where the hierarchies are usually mounted, for a system whose mountinfo
// cannot be read.
std::vector<CgroupMount> UsualMounts() {
  std::vector<CgroupMount> mounts(3);
  mounts[0].MountPoint = "/sys/fs/cgroup";
  mounts[0].Unified = true;
  mounts[1].MountPoint = "/sys/fs/cgroup/cpu";
  mounts[1].Options = {"cpu"};
  mounts[2].MountPoint = "/sys/fs/cgroup/memory";
  mounts[2].Options = {"memory"};
  for (CgroupMount& m : mounts) m.Root = "/";
  return mounts;
}

// The mount of the hierarchy a line of /proc/self/cgroup names, or null.
const CgroupMount* MountOf(const std::vector<CgroupMount>& mounts, const std::string& controllers) {
  for (const CgroupMount& m : mounts) {
    if (controllers.empty()) {
      if (m.Unified) return &m;
      continue;
    }
    if (m.Unified) continue;
    for (const std::string& c : Split(controllers, ','))
      if (std::find(m.Options.begin(), m.Options.end(), c) != m.Options.end()) return &m;
  }
  return nullptr;
}

// Reads the limits of the cgroup `path` of a hierarchy and of every cgroup
// above it up to the one at its mount point.
void ReadLimitsUp(const std::string& root, const CgroupMount& m, const std::string& path, CgroupLimits& limits) {
  std::string rest;
  if (m.Root == "/")
    rest = path;
  else if (path.compare(0, m.Root.size(), m.Root) == 0 && (path.size() == m.Root.size() || path[m.Root.size()] == '/'))
    rest = path.substr(m.Root.size());
  std::vector<std::string> parts = Split(rest, '/');
  // A cgroup outside the mount's root ("/../..") shows as the root itself.
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) parts.clear();
  std::string dir = root + m.MountPoint;
  ReadLimitsOf(dir, limits);
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    dir += "/" + part;
    ReadLimitsOf(dir, limits);
  }
}

}  // namespace

CgroupLimits ReadCgroupLimits(const std::string& root) {
  CgroupLimits limits;
  std::string text;
  if (!ReadSmallFile(root + "/proc/self/cgroup", &text)) return limits;
  std::vector<CgroupMount> mounts = ReadMounts(root);
  if (mounts.empty()) mounts = UsualMounts();
  for (const std::string& line : Split(text, '\n')) {
    // ID:CONTROLLERS:PATH, CONTROLLERS empty for version 2
    size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const CgroupMount* m = MountOf(mounts, line.substr(first + 1, second - first - 1));
    if (m != nullptr) ReadLimitsUp(root, *m, line.substr(second + 1), limits);
  }
  return limits;
}

uint32_t AffinityCpus() {
  // A mask too small for the system's CPUs is refused with EINVAL: ask again
  // with a larger one.
  for (int n = 1024; n <= MaxCpuSet; n *= 2) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int saved = errno;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<uint32_t>(count) : 1;
    if (saved != EINVAL) break;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

uint64_t PhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

uint32_t UsableCpus(const std::string& root) {
  const uint32_t cpus = AffinityCpus(), quota = ReadCgroupLimits(root).CpuQuota;
  return quota != 0 && quota < cpus ? quota : cpus;
}

uint64_t UsableMemory(const std::string& root) {
  const uint64_t physical = PhysicalMemory(), limit = ReadCgroupLimits(root).MemoryLimit;
  if (physical == 0) return limit;
  return limit != 0 && limit < physical ? limit : physical;
}

}  // namespace vorl
