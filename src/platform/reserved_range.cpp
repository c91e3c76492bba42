#include "platform/reserved_range.h"

#include <sys/mman.h>

uint8_t* CommitNext(ReservedRange& range, size_t bytes, size_t reserve) {
  if (range.Base == nullptr) {
    void* p = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    range.Base = static_cast<uint8_t*>(p);
    range.Size = reserve;
    range.Committed = 0;
  }
  if (range.Size - range.Committed < bytes) return nullptr;
  uint8_t* piece = range.Base + range.Committed;
  if (mprotect(piece, bytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
  range.Committed += bytes;
  return piece;
}

void ReleasePiece(ReservedRange&, uint8_t* piece, size_t bytes) {
  // Back to inaccessible and unbacked: the address stays reserved, the pages go.
  mmap(piece, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void ReleaseRange(ReservedRange& range) {
  if (range.Base != nullptr) munmap(range.Base, range.Size);
  range = ReservedRange{};
}
