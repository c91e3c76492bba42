// Bytes of a length known in advance that are filled as they are made: unlike
// a vector's, its memory is not written on allocation, so a large buffer takes
// room only as far as it is filled. A packed file may claim a block of 2 GiB;
// its decoder holds no more than it has restored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace vorl {

class ByteBuffer {
 public:
  // Makes room for `size` bytes, whose values are unset; false when the
  // system refuses it (the buffer is then empty).
  bool Allocate(size_t size) {
    Bytes.reset(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
    Length = Bytes != nullptr ? size : 0;
    return Bytes != nullptr;
  }
  void Release() {
    Bytes.reset();
    Length = 0;
  }
  uint8_t* Data() { return Bytes.get(); }
  const uint8_t* Data() const { return Bytes.get(); }
  size_t Size() const { return Length; }

 private:
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Length = 0;
};

}  // namespace vorl
