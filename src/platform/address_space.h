// How much more address space the process may map: under a limit on it
// (RLIMIT_AS, as `ulimit -v` sets), mapping beyond it fails however much
// memory the machine has, so work that reserves address space (each model's
// range, each thread's stack) is sized to it.
#pragma once
#include <cstdint>

namespace vorl {

// The address space left under the process's limit, as of now; UINT64_MAX
// when there is no limit.
uint64_t AddressSpaceLeft();

}  // namespace vorl
