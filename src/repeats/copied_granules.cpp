#include "repeats/copied_granules.h"

#include <cassert>
#include <new>

namespace vorl {

CopiedGranules::CopiedGranules(uint64_t ringSize) : Granules(ringSize / GranuleSize) {
  assert(ringSize % (64 * GranuleSize) == 0);
  Bits.reset(new (std::nothrow) uint64_t[Granules / 64]());
}

void CopiedGranules::Enter(uint64_t from, uint64_t to) {
  for (uint64_t g = (from + GranuleSize - 1) / GranuleSize; g * GranuleSize < to; g++) {
    const uint64_t i = g % Granules;
    // A whole word at a time where a word's granules all enter.
    if (i % 64 == 0 && (g + 64) * GranuleSize <= to) {
      Bits[i / 64] = 0;
      g += 63;
      continue;
    }
    Bits[i / 64] &= ~(uint64_t{1} << (i % 64));
  }
}

void CopiedGranules::Mark(uint64_t from, uint64_t to) {
  if (from >= to) return;
  // Only the last ring's worth of positions can still be asked about.
  const uint64_t ring = Granules * GranuleSize;
  if (to - from > ring) from = to - ring;
  for (uint64_t g = from / GranuleSize; g * GranuleSize < to; g++) {
    const uint64_t i = g % Granules;
    if (i % 64 == 0 && (g + 64) * GranuleSize <= to && g * GranuleSize >= from) {
      Bits[i / 64] = ~uint64_t{0};
      g += 63;
      continue;
    }
    Bits[i / 64] |= uint64_t{1} << (i % 64);
  }
}

uint64_t CopiedGranules::LiteralUntil(uint64_t from, uint64_t to) const {
  for (uint64_t g = from / GranuleSize; g * GranuleSize < to;) {
    const uint64_t i = g % Granules;
    // The word's granules from g on; a word never wraps round the ring.
    const uint64_t word = Bits[i / 64] >> (i % 64);
    if (word == 0) {
      g += 64 - i % 64;
      continue;
    }
    g += static_cast<uint64_t>(__builtin_ctzll(word));
    if (g * GranuleSize >= to) break;
    return g * GranuleSize > from ? g * GranuleSize : from;
  }
  return to;
}

}  // namespace vorl
