// Little-endian fields: those of the packed formats' headers and records,
// written and read through a cursor that moves past each field, and the 32-bit
// words the branch transforms read and rewrite in place, on a host of either
// byte order (compilers make each one load or store).
#pragma once
#include <cstdint>

namespace vorl {

inline void PutLe(uint8_t*& p, uint64_t v, int width) {
  for (int i = 0; i < width; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

inline uint64_t GetLe(const uint8_t*& p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; i++) v |= uint64_t{*p++} << (8 * i);
  return v;
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace vorl
