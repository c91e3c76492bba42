// The x86 transform of CALL rel32 (E8) operands.
//
// A call is the opcode and a 32-bit little-endian offset from the byte after
// it: the target is position + 5 + offset, counting the opcode's position
// from `origin`. The forward transform replaces the offset by the target, the
// inverse turns it back.
//
// Calls only: JMP rel32 (E9) is left alone. Its jumps mostly stay within a
// function, whose nearby, repeating offsets an absolute address would turn
// into values that differ at every place; on a tar of executables and
// libraries converting E9 as well packed 1.6 % larger at -6 and 4 % at -9
// than converting E8 alone, and converting conditional jumps (0F 8x) as well
// 1.8 % larger again on 8 MB of it.
//
// Which operands: only those within +-16 MiB, whose top byte is 00 or FF
// (NearX86Operand). Real calls within one program nearly always are, while a
// random operand is only 1 in 128 times, so data that happens to hold E8
// bytes is mostly left alone (+-8 MiB and +-32 MiB both packed a little
// larger). The arithmetic is modulo 2^25 with the
// result sign-extended from bit 24, so that a converted operand is again
// within +-16 MiB: the transform is a bijection of the near operands onto
// themselves and leaves every other operand as it is, whatever the position,
// including sums that wrap.
//
// Which opcodes: the bytes are scanned from the first, and every E8 met is
// taken as an instruction with its operand, converted or not, so that the
// scan goes on after its operand; any other byte moves the scan on by one. An
// opcode among the last four bytes has no whole operand and is left alone.
// The inverse scans in the same order and meets the same opcodes: the bytes
// the scan stops at are never operand bytes, so no transform changes them.
// It makes the same choice at each, because only that opcode's own
// conversion changes its operand's bytes, and an operand is near before the
// transform exactly when it is near after it. (Moving on by one byte after an
// operand that is not converted would let a later conversion rewrite that
// operand's last bytes, and the inverse would judge it on other bytes.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"

namespace vorl {

constexpr uint8_t X86CallOpcode = 0xE8;

// Within [-2^24, 2^24): the top byte is 00 or FF.
inline bool NearX86Operand(uint32_t operand) { return operand + 0x01000000u < 0x02000000u; }

// The near operand `operand` of the opcode at `at` (origin + its offset)
// turned into its target, or back.
inline uint32_t X86Target(uint32_t operand, uint64_t at) {
  uint32_t sum = operand + static_cast<uint32_t>(at + 5);
  return ((sum & 0x01FFFFFFu) ^ 0x01000000u) - 0x01000000u;
}
inline uint32_t X86Offset(uint32_t target, uint64_t at) {
  uint32_t difference = target - static_cast<uint32_t>(at + 5);
  return ((difference & 0x01FFFFFFu) ^ 0x01000000u) - 0x01000000u;
}

// Whether any of the 8 bytes at p is E8: after the exclusive or with E8 in
// every byte, such a byte is zero. The zero-byte test is never wrong about
// whether some byte is zero (only about which), so eight bytes without an
// opcode are passed over at once.
inline bool AnyX86CallOpcodeIn8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t Ones = 0x0101010101010101u;
  uint64_t x = w ^ (X86CallOpcode * Ones);
  return ((x - Ones) & ~x & (0x80 * Ones)) != 0;
}

// The one scan of the transform, both directions, and of its detection: calls
// visit(i, operand) for each opcode at offset i whose operand is near, in
// order. `visit` may rewrite the operand's four bytes, which the scan passes
// over.
template <typename Visit>
void ScanX86Calls(const uint8_t* bytes, size_t n, Visit&& visit) {
  if (n < 5) return;
  const size_t last = n - 5;  // the last offset an instruction fits at
  size_t i = 0;
  while (i <= last) {
    if (i + 8 <= n && !AnyX86CallOpcodeIn8(bytes + i)) {
      i += 8;
      continue;
    }
    if (bytes[i] != X86CallOpcode) {
      ++i;
      continue;
    }
    uint32_t operand = LoadLe32(bytes + i + 1);
    if (NearX86Operand(operand)) visit(i, operand);
    i += 5;
  }
}

void ApplyX86(uint8_t* bytes, size_t n, uint64_t origin);
void RevertX86(uint8_t* bytes, size_t n, uint64_t origin);

}  // namespace vorl
