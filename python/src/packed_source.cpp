#include "packed_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace py = pybind11;

namespace vorlpy {

PackedSource::PackedSource(py::object source, uint64_t base) : base_(base) {
  if (PyIndex_Check(source.ptr())) {
    fd_ = source.cast<int>();
  } else if (PyObject_CheckBuffer(source.ptr())) {
    memory_ = std::make_unique<InputView>(source);
  } else if (PyCallable_Check(source.ptr())) {
    read_into_ = std::move(source);
  } else {
    throw py::type_error("a packed file is bytes-like, a file descriptor or a read_into(offset, view) callable");
  }
}

int PackedSource::ReadAt(void* opaque, uint64_t offset, void* bytes, size_t n) {
  return static_cast<PackedSource*>(opaque)->Read(offset, static_cast<unsigned char*>(bytes), n) ? 0 : 1;
}

void PackedSource::RaiseItsError() {
  if (raised_) {
    py::error_already_set raised = std::move(*raised_);
    raised_.reset();
    throw raised;
  }
}

bool PackedSource::Read(uint64_t offset, unsigned char* bytes, size_t n) {
  if (offset > UINT64_MAX - base_) return false;
  offset += base_;
  if (memory_) {
    if (offset > memory_->size() || n > memory_->size() - offset) return false;
    std::memcpy(bytes, memory_->data() + offset, n);
    return true;
  }
  if (fd_ >= 0) {
    while (n > 0) {
      ssize_t got = pread(fd_, bytes, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got, offset += static_cast<uint64_t>(got), n -= static_cast<size_t>(got);
    }
    return true;
  }
  return ReadCalling(offset, bytes, n);
}

bool PackedSource::ReadCalling(uint64_t offset, unsigned char* bytes, size_t n) {
  py::gil_scoped_acquire gil;
  if (raised_) return false;
  try {
    py::object view = py::reinterpret_steal<py::object>(
        PyMemoryView_FromMemory(reinterpret_cast<char*>(bytes), static_cast<Py_ssize_t>(n), PyBUF_WRITE));
    if (!view) throw py::error_already_set();
    py::object filled = read_into_(offset, view);
    view.attr("release")();  // no view of the library's buffer outlives the call
    return PyIndex_Check(filled.ptr()) && filled.cast<size_t>() == n;
  } catch (py::error_already_set& raised) {
    raised_ = std::move(raised);
  } catch (const std::exception&) {
    // a count too large for size_t: a short read, as any other wrong count
  }
  return false;
}

}  // namespace vorlpy
