#include "platform/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace vorl {

namespace {

// The address space mapped now: the first figure of /proc/self/statm, in pages.
uint64_t AddressSpaceInUse() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long pages = 0;
  int read = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  long pageSize = sysconf(_SC_PAGESIZE);
  return read == 1 && pageSize > 0 ? pages * static_cast<uint64_t>(pageSize) : 0;
}

}  // namespace

uint64_t AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const uint64_t cap = limit.rlim_cur, used = AddressSpaceInUse();
  return cap > used ? cap - used : 0;
}

}  // namespace vorl
