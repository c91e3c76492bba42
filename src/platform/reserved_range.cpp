#include "platform/reserved_range.h"

#include <sys/mman.h>

namespace vorl {

namespace {

// The range is made accessible a whole huge page at a time: the kernel backs
// an extent with one 2 MiB page only when all of it is accessible at the
// first touch. Accessible but untouched memory takes no room.
constexpr size_t HugePageSize = size_t{2} << 20;

}  // namespace

uint8_t* CommitNext(ReservedRange& range, size_t bytes, size_t reserve) {
  if (range.Base == nullptr) {
    if (range.Wanted != 0) reserve = range.Wanted;
    void* p = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    range.Base = static_cast<uint8_t*>(p);
    range.Size = reserve;
    range.Committed = 0;
    range.Accessible = 0;
#if defined(MADV_HUGEPAGE)
    // The tree is read all over the range at every position; with huge pages
    // far fewer of those reads miss the address translation caches. Only a
    // request: without the kernel's support the range keeps small pages.
    madvise(p, reserve, MADV_HUGEPAGE);
#endif
  }
  if (range.Size - range.Committed < bytes) return nullptr;
  uint8_t* piece = range.Base + range.Committed;
  if (range.Committed + bytes > range.Accessible) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(range.Base);
    const uintptr_t end = (base + range.Committed + bytes + HugePageSize - 1) / HugePageSize * HugePageSize;
    size_t accessible = end - base;
    if (accessible > range.Size) accessible = range.Size;
    if (mprotect(range.Base + range.Accessible, accessible - range.Accessible, PROT_READ | PROT_WRITE) != 0)
      return nullptr;
    range.Accessible = accessible;
  }
  range.Committed += bytes;
  return piece;
}

uint8_t* CommitLast(ReservedRange& range, size_t bytes) {
  if (range.Base == nullptr || range.Size < bytes) return nullptr;
  uint8_t* piece = range.Base + range.Size - bytes;
  return mprotect(piece, bytes, PROT_READ | PROT_WRITE) == 0 ? piece : nullptr;
}

void ReleasePiece(ReservedRange&, uint8_t* piece, size_t bytes) {
  // Back to inaccessible and unbacked: the address stays reserved, the pages go.
  mmap(piece, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void ReleaseRange(ReservedRange& range) {
  if (range.Base != nullptr) munmap(range.Base, range.Size);
  const size_t wanted = range.Wanted;
  range = ReservedRange{};
  range.Wanted = wanted;
}

}  // namespace vorl
