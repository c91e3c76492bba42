// Bytes produced in pieces of unknown total: room handed to the library's
// push calls, grown by doubling, then copied once into a bytes object.
#ifndef VORL_PYTHON_OUTPUT_BUFFER_H
#define VORL_PYTHON_OUTPUT_BUFFER_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

#include "vorl.h"

namespace vorlpy {

class OutputBuffer {
 public:
  // At most `limit` bytes in all (SIZE_MAX: no limit).
  explicit OutputBuffer(size_t limit = SIZE_MAX) : limit_(limit) {}

  // Free room after the bytes so far (none once the limit is reached).
  vorl_out_buffer Room();
  void Grew(size_t written) { used_ += written; }
  // A write callback of the streaming calls (vorl_write_fn) appending to the
  // buffer; a write error when memory is refused, which Refused() then tells.
  static ptrdiff_t Write(void* opaque, const void* bytes, size_t n);
  bool Refused() const { return refused_; }
  size_t size() const { return used_; }
  bool Full() const { return used_ == limit_; }
  pybind11::bytes Bytes() const { return pybind11::bytes(bytes_.data(), used_); }

 private:
  static constexpr size_t FirstRoom = 64 * 1024;
  std::string bytes_;
  size_t used_ = 0;
  size_t limit_;
  bool refused_ = false;
};

}  // namespace vorlpy

#endif
