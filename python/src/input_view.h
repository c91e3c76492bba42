// A bytes-like object seen in place through the buffer protocol: bytes,
// bytearray, memoryview, mmap, array, a contiguous NumPy array. Nothing is
// copied; the object's buffer stays exported (a bytearray cannot be resized)
// until the view goes away, so that the library may read it without the GIL.
#ifndef VORL_PYTHON_INPUT_VIEW_H
#define VORL_PYTHON_INPUT_VIEW_H

#include <pybind11/pybind11.h>

#include <cstddef>

namespace vorlpy {

class InputView {
 public:
  // Raises TypeError for an object without a contiguous buffer.
  explicit InputView(pybind11::handle object);
  ~InputView() { PyBuffer_Release(&view_); }
  InputView(const InputView&) = delete;
  InputView& operator=(const InputView&) = delete;

  const unsigned char* data() const { return static_cast<const unsigned char*>(view_.buf); }
  size_t size() const { return static_cast<size_t>(view_.len); }

 private:
  Py_buffer view_;
};

}  // namespace vorlpy

#endif
