#include "blocks/placed_filter.h"

#include <algorithm>

namespace vorl {

namespace {

template <typename Transform>
void EachRun(uint8_t* literal, size_t n, const CopyEntry* copies, size_t count, Transform transform) {
  uint64_t at = 0, copied = 0;
  for (size_t i = 0; i <= count; i++) {
    const uint64_t end = i < count ? std::min<uint64_t>(copies[i].Position, n) : n;
    if (end > at) {
      transform(literal + at, static_cast<size_t>(end - at), at + copied);
      at = end;
    }
    if (i < count) copied += copies[i].Length;
  }
}

}  // namespace

void ApplyPlacedFilter(BranchFilter filter, uint8_t* literal, size_t n, const CopyEntry* copies, size_t count) {
  EachRun(literal, n, copies, count,
          [filter](uint8_t* run, size_t k, uint64_t origin) { ApplyFilter(filter, run, k, origin); });
}

void RevertPlacedFilter(BranchFilter filter, uint8_t* literal, size_t n, const CopyEntry* copies, size_t count) {
  EachRun(literal, n, copies, count,
          [filter](uint8_t* run, size_t k, uint64_t origin) { RevertFilter(filter, run, k, origin); });
}
static_assert(static_cast<uint8_t>(BranchFilter::X86Placed) == PlacedX86Filter, "the record names the placed filter");

}  // namespace vorl
