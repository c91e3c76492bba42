#include "filters/branch_filter.h"

#include "filters/arm64_branches.h"
#include "filters/x86_branches.h"
#include "filters/x86_loads.h"

namespace vorl {

const char* BranchFilterName(BranchFilter filter) {
  switch (filter) {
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
  switch (filter) {
    case BranchFilter::None:
      return;
    case BranchFilter::X86:
      return ApplyX86(bytes, n, origin);
    case BranchFilter::Arm64:
      return ApplyArm64(bytes, n, origin);
    case BranchFilter::X86Placed:
      return ApplyX86Loads(bytes, n, origin);
  }
}

void RevertFilter(BranchFilter filter, uint8_t* bytes, size_t n, uint64_t origin) {
  switch (filter) {
    case BranchFilter::None:
      return;
    case BranchFilter::X86:
      return RevertX86(bytes, n, origin);
    case BranchFilter::Arm64:
      return RevertArm64(bytes, n, origin);
    case BranchFilter::X86Placed:
      return RevertX86Loads(bytes, n, origin);
  }
}

}  // namespace vorl
