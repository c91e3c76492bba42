// The AArch64 transform of BL (branch with link) instructions.
//
// AArch64 code is a sequence of 4-byte little-endian words. A BL word has
// 100101 in its top 6 bits and a signed word offset from its own address in
// the low 26: the target is address + 4 * offset. The forward transform adds
// the word's index (address / 4, the address counted from `origin`) to the
// offset, the inverse subtracts it, both modulo 2^26, so that the top 6 bits
// stay and the transform is a bijection of BL words onto themselves.
//
// Every BL word is converted: the field has no spare values to tell calls from
// data that looks like them, so whether a buffer is code at all is for the
// detection to judge (DetectFilter). The words are those at offsets 0, 4, 8,
// ... of the buffer; a last word of fewer than 4 bytes is left alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"

namespace vorl {

constexpr uint32_t Arm64OffsetMask = 0x03FFFFFFu;

// The word index of the BL word at `address` (origin + its offset), modulo 2^26.
inline uint32_t Arm64WordIndex(uint64_t address) { return static_cast<uint32_t>(address >> 2) & Arm64OffsetMask; }

// The BL word `word` at `address` with its offset turned into the target's
// word index, or back.
inline uint32_t Arm64Target(uint32_t word, uint64_t address) {
  return (word & ~Arm64OffsetMask) | ((word + Arm64WordIndex(address)) & Arm64OffsetMask);
}
inline uint32_t Arm64Offset(uint32_t word, uint64_t address) {
  return (word & ~Arm64OffsetMask) | ((word - Arm64WordIndex(address)) & Arm64OffsetMask);
}

// Calls visit(i, word) for each BL word at offset i, in order.
template <typename Visit>
void ScanArm64Calls(const uint8_t* bytes, size_t n, Visit&& visit) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    // The top 6 bits are in the word's last byte: 94 to 97.
    if ((bytes[i + 3] & 0xFC) == 0x94) visit(i, LoadLe32(bytes + i));
  }
}

void ApplyArm64(uint8_t* bytes, size_t n, uint64_t origin);
void RevertArm64(uint8_t* bytes, size_t n, uint64_t origin);

}  // namespace vorl
