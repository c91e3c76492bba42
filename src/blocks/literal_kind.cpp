#include "blocks/literal_kind.h"

namespace vorl {

bool LooksRandom(const uint8_t* chunk) {
  // A flag a value: stores that depend on nothing, four times as fast as
  // the bits of a 256-bit set, which chain each byte to the last.
  uint8_t seen[256] = {};
  for (size_t i = 0; i < KindChunk; i++) seen[chunk[i]] = 1;
  unsigned distinct = 0;
  for (uint8_t s : seen) distinct += s;
  return distinct >= RandomDistinct;
}

}  // namespace vorl
