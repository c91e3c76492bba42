// Which bytes of the matching stage's ring copies restore, a bit per granule
// of 8 bytes: a granule is marked when any of its bytes is copied. A copy's
// source must lie in literal bytes (copies never chain), so a stretch whose
// granules are all clear may be a source; the few literal bytes that share a
// granule with a copy's end are given up as sources, for a map of 1/64 byte
// per byte of the ring.
#pragma once
#include <cstdint>
#include <memory>

namespace vorl {

constexpr uint64_t GranuleSize = 8;

class CopiedGranules {
 public:
  // A map of the last `ringSize` stream positions, a multiple of
  // 64 * GranuleSize; Ready() says whether the memory was obtained.
  explicit CopiedGranules(uint64_t ringSize);
  bool Ready() const { return Bits != nullptr; }

  // Positions [from, to) enter the ring, literal until marked: the granules
  // that begin there are cleared.
  void Enter(uint64_t from, uint64_t to);
  // Copies restore [from, to), which lies in the ring.
  void Mark(uint64_t from, uint64_t to);
  // The first position of [from, to) whose granule is marked, or `to`:
  // [from, result) may be a source.
  uint64_t LiteralUntil(uint64_t from, uint64_t to) const;
  // Whether position `p`'s granule is clear.
  bool Literal(uint64_t p) const { return !Marked(p / GranuleSize); }

  static uint64_t MemoryBytes(uint64_t ringSize) { return ringSize / GranuleSize / 8; }

 private:
  bool Marked(uint64_t granule) const {
    const uint64_t g = granule % Granules;
    return (Bits[g / 64] >> (g % 64) & 1) != 0;
  }

  std::unique_ptr<uint64_t[]> Bits;
  uint64_t Granules;
};

}  // namespace vorl
