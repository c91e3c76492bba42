// The variable-length integers of the block format's lists: 7 bits a byte,
// the low bits first, the top bit set on every byte but the last. A reader
// takes the shortest form only (a last byte of 0 after others is a longer
// one), so that every list has one coding.
#pragma once
#include <cstdint>
#include <vector>

namespace vorl {

inline void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// The next integer of [p, end) in its shortest form, or false.
inline bool GetVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const uint8_t b = *p++;
    // The tenth byte holds the top bit alone; a last byte of 0 after others is a longer form.
    if (shift == 63 && b > 1) return false;
    v |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) return b != 0 || shift == 0;
  }
  return false;
}

}  // namespace vorl
