#include "output_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorlpy {

vorl_out_buffer OutputBuffer::Room() {
  if (used_ == bytes_.size()) {
    size_t grown = std::min(limit_, std::max(FirstRoom, 2 * bytes_.size()));
    bytes_.resize(std::max(grown, used_));
  }
  return vorl_out_buffer{&bytes_[0] + used_, bytes_.size() - used_, 0};
}

ptrdiff_t OutputBuffer::Write(void* opaque, const void* bytes, size_t n) {
  auto* self = static_cast<OutputBuffer*>(opaque);
  const auto* from = static_cast<const unsigned char*>(bytes);
  try {
    for (size_t left = n; left > 0;) {
      vorl_out_buffer room = self->Room();
      size_t taken = std::min(left, room.size);
      std::memcpy(room.dst, from, taken);
      self->Grew(taken);
      from += taken, left -= taken;
    }
  } catch (const std::bad_alloc&) {
    self->refused_ = true;  // no exception may pass through the library
    return -1;
  }
  return static_cast<ptrdiff_t>(n);
}

}  // namespace vorlpy
