// A copy put in place: each of its bytes is the byte `distance` before it,
// taken in order, so that a copy over its own destination (a distance
// shorter than its length) repeats its first `distance` bytes, as a run.
#pragma once
#include <cstdint>
#include <cstring>

namespace vorl {

// The n bytes at `to` become the bytes `distance` (at least 1) before each of
// them; the `distance` bytes before `to` are in place.
inline void CopyForward(uint8_t* to, uint64_t distance, uint64_t n) {
  if (n == 0) return;
  if (distance >= n) {
    std::memcpy(to, to - distance, n);
    return;
  }
  // A whole number of repeats of the pattern, each step copying all that is
  // in place so far: memory speed whatever the distance.
  uint64_t done = distance, step = distance;
  std::memcpy(to, to - distance, distance);
  while (done < n) {
    const uint64_t piece = step < n - done ? step : n - done;
    std::memcpy(to + done, to + done - step, piece);
    done += piece;
    step = done - done % distance;
  }
}

}  // namespace vorl
