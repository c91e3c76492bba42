// What the machine lets this process use: the CPUs it may run on and the
// memory it may hold. Besides the process's CPU affinity and the physical
// memory, a container sets its limits through the cgroups the process belongs
// to, of version 1 or 2: a CPU quota (so much CPU time per period, which
// threads beyond it only share) and a memory limit (beyond which the kernel
// reclaims and then kills). The cgroups are found through /proc/self/cgroup
// and the mount points of their hierarchies in /proc/self/mountinfo, or at the
// usual places under /sys/fs/cgroup when those cannot be read.
#pragma once
#include <cstdint>
#include <string>

namespace vorl {

struct CgroupLimits {
  uint32_t CpuQuota = 0;     // CPUs the tightest quota gives, rounded up; 0 when there is none
  uint64_t MemoryLimit = 0;  // bytes, the tightest limit; 0 when there is none
};

// The limits of the process's cgroups and of every cgroup above them, the
// tightest of each. `root` goes before every path read (the /proc files, the
// mount points): "" reads this machine, a directory reads a copy of such files.
CgroupLimits ReadCgroupLimits(const std::string& root);

// CPUs in the process's affinity mask, or those online when the mask cannot
// be read; at least 1.
uint32_t AffinityCpus();

// Bytes of physical memory, or 0 when the system does not tell.
uint64_t PhysicalMemory();

// The CPUs the process may use: its affinity, narrowed to the CPU quota of
// its cgroups (with `root` as for ReadCgroupLimits); at least 1.
uint32_t UsableCpus(const std::string& root);

// The memory the process may hold: the physical memory, narrowed to the
// memory limit of its cgroups; 0 when neither is known.
uint64_t UsableMemory(const std::string& root);

}  // namespace vorl
