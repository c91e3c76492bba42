// A packed file read at offsets, as the library's random access reads it
// (vorl_read_at_fn): from a bytes-like object or a file descriptor (without
// the GIL), or through a Python callable read_into(offset, memoryview) that
// returns how many bytes it filled (with the GIL). Offsets count from `base`,
// so that one stream of a concatenation can be read as a file of its own.
//
// vorl_decode_block reads every record and the index of the file again at
// each call; the small reads are kept here, so that a reader decoding block
// after block reads them from the file once.
#ifndef VORL_PYTHON_PACKED_SOURCE_H
#define VORL_PYTHON_PACKED_SOURCE_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
  bool ReadThrough(uint64_t offset, unsigned char* bytes, size_t n);
  bool ReadCalling(uint64_t offset, unsigned char* bytes, size_t n);

  static constexpr size_t SmallRead = 4096;               // records, copy lists, end records of few blocks
  static constexpr size_t KeptAtMost = size_t{64} << 20;  // bytes kept in all

  uint64_t base_;
  int fd_ = -1;
  std::unique_ptr<InputView> memory_;
  pybind11::object read_into_;
  std::optional<pybind11::error_already_set> raised_;

  std::mutex kept_lock_;                  // the library may read from several threads
  std::map<uint64_t, std::string> kept_;  // small reads by offset
  size_t kept_bytes_ = 0;
};

}  // namespace vorlpy

#endif
