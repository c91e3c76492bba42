// Little-endian fields of the block format's records, written and read through
// a cursor that moves past each field.
#pragma once
#include <cstdint>

inline void PutLe(uint8_t*& p, uint64_t v, int width) {
  for (int i = 0; i < width; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

inline uint64_t GetLe(const uint8_t*& p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; i++) v |= uint64_t{*p++} << (8 * i);
  return v;
}
