// The whole uncompressed data of a run, in one block that never moves: leaves
// of the suffix tree and compressed paths are positions in it.
#pragma once
#include <cstdint>

namespace vorl {

struct DataBuffer {
  uint8_t* Start = nullptr;
  uint32_t Cur = 0;  // position of the byte being coded, counted from Start
  uint32_t Length = 0;
};

}  // namespace vorl
