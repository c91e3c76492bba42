// Millisecond tick of a monotonic clock, wrapping at 2^32 like the elapsed-time
// figures that are computed from it.
#pragma once
#include <cstdint>

namespace vorl {

uint32_t TickMilliseconds();

}  // namespace vorl
