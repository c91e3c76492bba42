#include "filters/branch_filter.h"

#include "filters/arm64_branches.h"
#include "filters/x86_branches.h"

BranchFilter TransformOf(BranchFilter filter) { return filter == BranchFilter::X86Placed ? BranchFilter::X86 : filter; }

const char* BranchFilterName(BranchFilter filter) {
  switch (TransformOf(filter)) {
    case BranchFilter::None:
      return "none";
    case BranchFilter::X86:
    case BranchFilter::X86Placed:
      return "x86";
    case BranchFilter::Arm64:
      return "arm64";
  }
  return "unknown";
}

void ApplyFilter(BranchFilter filter, uint8_t* bytes, size_t n, uint64_t origin) {
  const BranchFilter transform = TransformOf(filter);
  if (transform == BranchFilter::X86) ApplyX86(bytes, n, origin);
  if (transform == BranchFilter::Arm64) ApplyArm64(bytes, n, origin);
}

void RevertFilter(BranchFilter filter, uint8_t* bytes, size_t n, uint64_t origin) {
  const BranchFilter transform = TransformOf(filter);
  if (transform == BranchFilter::X86) RevertX86(bytes, n, origin);
  if (transform == BranchFilter::Arm64) RevertArm64(bytes, n, origin);
}
