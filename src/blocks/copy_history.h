// Where a block's copies find their bytes when it is decoded: the original
// bytes the stream has restored so far. Either the decoder keeps the last
// window of them in memory, or, when they go to a place it can read back (a
// file it opened read and write, a buffer), it reads them from there and keeps
// nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorl {

// Reads n restored bytes at `offset` of the whole output (all streams) into dst.
using ReadBackFn = bool (*)(void* context, uint64_t offset, void* dst, size_t n);

class CopyHistory {
 public:
  // Reading back through `readBack`, or, when it is null, a ring of the window.
  CopyHistory(ReadBackFn readBack, void* context) : ReadBack(readBack), Context(context) {}

  // A stream begins at `outputOffset` with this window; false when the ring's
  // memory is refused. The ring grows to the largest window met.
  bool StartStream(uint64_t outputOffset, uint64_t window);
  // The memory a stream with this window takes here.
  uint64_t MemoryFor(uint64_t window) const { return ReadBack != nullptr ? 0 : window; }

  // Bytes restored, in order, after the stream's earlier ones.
  void Add(const uint8_t* bytes, size_t n);
  // Reads `n` bytes at `offsetInStream`, which lie within the window before
  // what was added; false when they cannot be read back.
  bool Read(uint64_t offsetInStream, uint8_t* dst, size_t n) const;

 private:
  ReadBackFn ReadBack;
  void* Context;
  uint64_t StreamStart = 0;  // output offset of the stream's first byte
  uint64_t Added = 0;        // bytes of the stream so far
  std::unique_ptr<uint8_t[]> Ring;
  uint64_t RingSize = 0;
};

}  // namespace vorl
