#include "filters/x86_loads.h"

namespace vorl {

namespace {

// X86Target and X86Offset count from 5 bytes after `at`: an instruction of
// `end` bytes passes at + end - 5.
template <bool Forward>
void ConvertX86Loads(uint8_t* bytes, size_t n, uint64_t origin) {
  ScanX86CallsAndLoads(bytes, n, [&](size_t i, size_t operandOffset, size_t end, uint32_t operand) {
    const uint64_t at = origin + i + end - 5;
    StoreLe32(bytes + i + operandOffset, Forward ? X86Target(operand, at) : X86Offset(operand, at));
  });
}

}  // namespace

void ApplyX86Loads(uint8_t* bytes, size_t n, uint64_t origin) { ConvertX86Loads<true>(bytes, n, origin); }
void RevertX86Loads(uint8_t* bytes, size_t n, uint64_t origin) { ConvertX86Loads<false>(bytes, n, origin); }

}  // namespace vorl
