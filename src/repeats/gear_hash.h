// The rolling hash that places fragment boundaries by content. After each byte
// b the hash becomes (hash << 1) + Gear[b], so a byte's contribution has left
// the 64-bit value 64 bytes later: the hash at a position is a function of the
// 64 bytes that end there, whatever came before. A boundary falls after a byte
// whose hash is below a threshold, so two copies of the same content are cut
// at the same places once each has run 64 bytes into it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorl {

struct GearTable {
  uint64_t Value[256];
};

// 256 fixed pseudo-random words (splitmix64 from a fixed seed). They are part
// of where the boundaries fall, and so of the packed bytes: never change them.
constexpr GearTable MakeGearTable() {
  GearTable t{};
  uint64_t state = 0x766F726C72657065u;
  for (uint64_t& v : t.Value) {
    state += 0x9E3779B97F4A7C15u;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    v = z ^ (z >> 31);
  }
  return t;
}

inline constexpr GearTable Gear = MakeGearTable();

// Hashes bytes[0, length) into hash and returns the index just past the first
// byte at or after bytes[checkFrom] whose hash is below threshold, or 0 when
// there is none (hash then covers all the bytes).
//
// The hash is one dependency chain of a shift and an add per byte. Taking two
// bytes per step from the hash two bytes back, (h << 2) + (Gear[a] << 1) +
// Gear[b], halves the chain's length; the second byte's hash is formed beside
// it from the first's.
inline size_t FindGearCut(const uint8_t* bytes, size_t length, size_t checkFrom, uint64_t threshold, uint64_t& hash) {
  uint64_t h = hash;
  size_t i = 0;
  for (; i < checkFrom && i < length; ++i) h = (h << 1) + Gear.Value[bytes[i]];
  for (; i + 2 <= length; i += 2) {
    uint64_t a = Gear.Value[bytes[i]];
    uint64_t b = Gear.Value[bytes[i + 1]];
    uint64_t first = (h << 1) + a;
    uint64_t second = (h << 2) + ((a << 1) + b);
    if ((first < threshold) | (second < threshold)) {
      if (first < threshold) {
        hash = first;
        return i + 1;
      }
      hash = second;
      return i + 2;
    }
    h = second;
  }
  if (i < length) {
    h = (h << 1) + Gear.Value[bytes[i]];
    if (h < threshold) {
      hash = h;
      return i + 1;
    }
  }
  hash = h;
  return 0;
}

}  // namespace vorl
