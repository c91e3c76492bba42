// A packed file read at offsets, as the library's random access reads it
// (vorl_read_at_fn): from a bytes-like object or a file descriptor (without
// the GIL), or through a Python callable read_into(offset, memoryview) that
// returns how many bytes it filled (with the GIL). Offsets count from `base`,
// so that one stream of a concatenation can be read as a file of its own.
// The library may read from several threads at once: pread and memory serve
// them at once, a callable one at a time under the GIL.
#ifndef VORL_PYTHON_PACKED_SOURCE_H
#define VORL_PYTHON_PACKED_SOURCE_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "input_view.h"

namespace vorlpy {

class PackedSource {
 public:
  PackedSource(pybind11::object source, uint64_t base);
  PackedSource(const PackedSource&) = delete;
  PackedSource& operator=(const PackedSource&) = delete;

  // A vorl_read_at_fn over a PackedSource.
  static int ReadAt(void* opaque, uint64_t offset, void* bytes, size_t n);

  // Raises the callable's exception if a read during the last call raised
  // one (with the GIL held).
  void RaiseItsError();

 private:
  bool Read(uint64_t offset, unsigned char* bytes, size_t n);
  bool ReadCalling(uint64_t offset, unsigned char* bytes, size_t n);

  uint64_t base_;
  int fd_ = -1;
  std::unique_ptr<InputView> memory_;
  pybind11::object read_into_;
  std::optional<pybind11::error_already_set> raised_;
};

}  // namespace vorlpy

#endif
