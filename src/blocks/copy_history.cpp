#include "blocks/copy_history.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorl {

bool CopyHistory::StartStream(uint64_t outputOffset, uint64_t window) {
  StreamStart = outputOffset;
  Added = 0;
  // One ring serves every stream whose window it holds.
  if (ReadBack != nullptr || window <= RingSize) return true;
  // The old ring is freed first, so the two never coexist; after a refusal RingSize stays 0 and
  // Add only counts.
  Ring.reset();
  RingSize = 0;
  Ring.reset(new (std::nothrow) uint8_t[window]);
  if (Ring == nullptr) return false;
  RingSize = window;
  return true;
}

void CopyHistory::Add(const uint8_t* bytes, size_t n) {
  if (RingSize != 0) {
    // Only the last RingSize bytes can still be a copy's source.
    size_t skip = n > RingSize ? n - RingSize : 0;
    uint64_t at = Added + skip;
    for (size_t i = skip; i < n;) {
      // With RingSize 8, Added 6 and n 5, two bytes fill slots 6 and 7, then three fill slots 0 to
      // 2.
      uint64_t slot = at % RingSize;
      size_t piece = static_cast<size_t>(std::min<uint64_t>(n - i, RingSize - slot));
      std::memcpy(&Ring[slot], bytes + i, piece);
      i += piece;
      at += piece;
    }
  }
  Added += n;
}

bool CopyHistory::Read(uint64_t offsetInStream, uint8_t* dst, size_t n) const {
  if (offsetInStream + n > Added) return false;
  if (ReadBack != nullptr) return ReadBack(Context, StreamStart + offsetInStream, dst, n);
  if (Added - offsetInStream > RingSize) return false;
  for (size_t i = 0; i < n;) {
    uint64_t slot = (offsetInStream + i) % RingSize;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(n - i, RingSize - slot));
    std::memcpy(dst + i, &Ring[slot], piece);
    i += piece;
  }
  return true;
}

}  // namespace vorl
