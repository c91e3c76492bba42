// The one-shot calls: the packed or restored bytes are written straight into
// the bytes object returned, with the GIL released.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "context.h"
#include "failure.h"
#include "input_view.h"
#include "output_buffer.h"

namespace py = pybind11;

namespace vorlpy {
namespace {

// A bytes object of `size` bytes to be filled, shrunk to what was written.
class BytesResult {
 public:
  explicit BytesResult(size_t size) : object_(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size))) {
    if (object_ == nullptr) throw py::error_already_set();
  }
  ~BytesResult() { Py_XDECREF(object_); }
  BytesResult(const BytesResult&) = delete;
  BytesResult& operator=(const BytesResult&) = delete;

  char* data() { return PyBytes_AS_STRING(object_); }
  py::bytes Take(size_t written) {
    if (written != static_cast<size_t>(PyBytes_GET_SIZE(object_)) &&
        _PyBytes_Resize(&object_, static_cast<Py_ssize_t>(written)) != 0) {
      throw py::error_already_set();
    }
    PyObject* taken = object_;
    object_ = nullptr;
    return py::reinterpret_steal<py::bytes>(taken);
  }

 private:
  PyObject* object_;
};

// A first room for the single stream, whose bound allows 68 bytes a byte:
// the input and a little more, enough for all but random-like inputs.
uint64_t FirstRoom(vorl_ctx* ctx, uint64_t size) {
  uint64_t bound = vorl_encode_bound_for(ctx, size);
  int64_t format = VORL_FORMAT_BLOCKS;
  vorl_get_param(ctx, VORL_PARAM_FORMAT, &format);
  if (format == VORL_FORMAT_BLOCKS) return bound;
  return std::min(bound, size + size / 16 + 4096);
}

// The packed bytes for the streaming call, from memory.
struct MemoryReader {
  const unsigned char* at;
  size_t left;
  static ptrdiff_t Read(void* opaque, void* bytes, size_t n) {
    auto* self = static_cast<MemoryReader*>(opaque);
    size_t given = std::min(n, self->left);
    std::memcpy(bytes, self->at, given);
    self->at += given, self->left -= given;
    return static_cast<ptrdiff_t>(given);
  }
};

// A length that a header claims is taken at its word, and its room made at
// once, up to 64 MiB or 1024 times the packed size; beyond that, the room
// grows as bytes are restored, so that a damaged header claiming gigabytes
// costs nothing.
bool Plausible(uint64_t length, uint64_t packed) { return length <= (uint64_t{64} << 20) || length / 1024 <= packed; }

}  // namespace

py::bytes Context::Encode(py::handle data) {
  InputView in(data);
  auto lock = Lock();
  uint64_t room = FirstRoom(ctx_, in.size());
  for (;;) {
    if (room == 0 || room > PY_SSIZE_T_MAX) {
      throw Failure(VORL_ERROR_ARGUMENT, "input of " + std::to_string(in.size()) + " bytes too large to pack");
    }
    BytesResult out(room);
    size_t written = 0;
    int status;
    {
      py::gil_scoped_release release;
      status = vorl_encode(ctx_, out.data(), room, &written, in.data(), in.size());
    }
    if (status == VORL_ERROR_DST_SIZE && written > room) {
      room = written;  // the room that suffices
      continue;
    }
    Check(status);
    return out.Take(written);
  }
}

py::bytes Context::Decode(py::handle data) {
  InputView in(data);
  auto lock = Lock();
  uint64_t length = VORL_CONTENT_SIZE_UNKNOWN;
  const int known = vorl_content_size(in.data(), in.size(), &length);
  // Bytes whose length vorl_content_size cannot tell (a bad header, damage
  // after whole streams) are refused by vorl_decode too, into no room before
  // anything is decoded, with the library's message.
  if (known != VORL_OK) length = 0;
  if (known != VORL_OK ||
      (length != VORL_CONTENT_SIZE_UNKNOWN && Plausible(length, in.size()) && length <= PY_SSIZE_T_MAX)) {
    BytesResult out(length);
    size_t written = 0;
    int status;
    {
      py::gil_scoped_release release;
      status = vorl_decode(ctx_, out.data(), length, &written, in.data(), in.size());
    }
    Check(status);
    return out.Take(written);
  }

  // Streams whose length is not known (or not believed): restored by the
  // streaming call, which holds them to the rules of concatenation as the
  // one-shot call does, the output growing as it comes.
  MemoryReader reader{in.data(), in.size()};
  OutputBuffer out;
  int status;
  {
    py::gil_scoped_release release;
    status = vorl_decode_stream(ctx_, &MemoryReader::Read, &reader, &OutputBuffer::Write, &out);
  }
  if (out.Refused()) throw std::bad_alloc();  // MemoryError
  Check(status);
  return out.Bytes();
}

}  // namespace vorlpy
