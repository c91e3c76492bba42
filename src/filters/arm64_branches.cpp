#include "filters/arm64_branches.h"

namespace vorl {

namespace {

template <bool Forward>
void ConvertArm64(uint8_t* bytes, size_t n, uint64_t origin) {
  ScanArm64Calls(bytes, n, [&](size_t i, uint32_t word) {
    StoreLe32(bytes + i, Forward ? Arm64Target(word, origin + i) : Arm64Offset(word, origin + i));
  });
}

}  // namespace

void ApplyArm64(uint8_t* bytes, size_t n, uint64_t origin) { ConvertArm64<true>(bytes, n, origin); }
void RevertArm64(uint8_t* bytes, size_t n, uint64_t origin) { ConvertArm64<false>(bytes, n, origin); }

}  // namespace vorl
