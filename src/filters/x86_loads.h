// The x86-64 transform of calls and of RIP-relative loads: CALL rel32 (E8)
// as x86_branches.h converts it, and MOV r64, [rip + disp32] and LEA r64,
// [rip + disp32] (a REX prefix 40..4F, opcode 8B or 8D, a ModRM byte whose
// mod is 00 and r/m 101, then the displacement), whose displacement counts
// from the end of the 7-byte instruction. Code reaches its globals, its
// constants and its tables of addresses through these: once the position is
// added, every load of one global carries the same four bytes, as every call
// to one function does.
//
// The same choices keep it a bijection: only near operands (within +-16 MiB)
// change, modulo 2^25, and the scan moves past every operand it meets,
// converted or not; the opcode, prefix and ModRM bytes it judges by are
// never operand bytes, so the inverse meets the same instructions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filters/x86_branches.h"

namespace vorl {

// A RIP-relative MOV or LEA with a REX prefix starts at p (3 bytes readable).
inline bool X86RipLoadAt(const uint8_t* p) {
  return (p[0] & 0xF0) == 0x40 && (p[1] == 0x8B || p[1] == 0x8D) && (p[2] & 0xC7) == 0x05;
}
constexpr size_t X86RipLoadSize = 7;

// Whether any of the 8 bytes at p is 8B or 8D, a load's opcode (the
// zero-byte test of AnyX86CallOpcodeIn8, for each).
inline bool AnyX86LoadOpcodeIn8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t Ones = 0x0101010101010101u;
  const uint64_t x = w ^ (0x8B * Ones), y = w ^ (0x8D * Ones);
  return (((x - Ones) & ~x) | ((y - Ones) & ~y)) & (0x80 * Ones);
}

// Calls visit(i, operandOffset, end, operand) for each instruction at offset
// i whose operand (at i + operandOffset, the instruction ending at i + end)
// is near, in order; `visit` may rewrite the operand, which the scan passes.
template <typename Visit>
void ScanX86CallsAndLoads(const uint8_t* bytes, size_t n, Visit&& visit) {
  if (n < 5) return;
  size_t i = 0;
  while (i + 5 <= n) {
    if (i + 9 <= n && !AnyX86CallOpcodeIn8(bytes + i) && !AnyX86LoadOpcodeIn8(bytes + i + 1)) {
      i += 8;
      continue;
    }
    if (bytes[i] == X86CallOpcode) {
      const uint32_t operand = LoadLe32(bytes + i + 1);
      if (NearX86Operand(operand)) visit(i, 1, 5, operand);
      i += 5;
      continue;
    }
    if (i + X86RipLoadSize <= n && X86RipLoadAt(bytes + i)) {
      const uint32_t operand = LoadLe32(bytes + i + 3);
      if (NearX86Operand(operand)) visit(i, 3, X86RipLoadSize, operand);
      i += X86RipLoadSize;
      continue;
    }
    ++i;
  }
}

void ApplyX86Loads(uint8_t* bytes, size_t n, uint64_t origin);
void RevertX86Loads(uint8_t* bytes, size_t n, uint64_t origin);

}  // namespace vorl
