#include "blocks/literal_kind.h"

bool LooksRandom(const uint8_t* chunk) {
  uint64_t seen[4] = {};
  for (size_t i = 0; i < KindChunk; i++) seen[chunk[i] >> 6] |= uint64_t{1} << (chunk[i] & 63);
  unsigned distinct = 0;
  for (uint64_t s : seen) distinct += static_cast<unsigned>(__builtin_popcountll(s));
  return distinct >= RandomDistinct;
}
