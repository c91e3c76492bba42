#include "filters/x86_branches.h"

namespace vorl {

namespace {

template <bool Forward>
void ConvertX86(uint8_t* bytes, size_t n, uint64_t origin) {
  ScanX86Calls(bytes, n, [&](size_t i, uint32_t operand) {
    StoreLe32(bytes + i + 1, Forward ? X86Target(operand, origin + i) : X86Offset(operand, origin + i));
  });
}

}  // namespace

void ApplyX86(uint8_t* bytes, size_t n, uint64_t origin) { ConvertX86<true>(bytes, n, origin); }
void RevertX86(uint8_t* bytes, size_t n, uint64_t origin) { ConvertX86<false>(bytes, n, origin); }

}  // namespace vorl
