// Push streaming for the incremental classes: each call hands the library
// a Python buffer without copying it, and takes its output in growing room.
#include "context.h"
#include "failure.h"
#include "input_view.h"
#include "output_buffer.h"

namespace py = pybind11;

namespace vorlpy {

py::bytes Context::EncodePush(py::handle data, bool end) {
  InputView in(data);
  auto lock = Lock();
  OutputBuffer out;
  vorl_in_buffer src{in.data(), in.size(), 0};
  int status;
  {
    py::gil_scoped_release release;
    for (;;) {
      vorl_out_buffer dst = out.Room();
      status = vorl_encode_push(ctx_, &dst, &src, end ? 1 : 0);
      out.Grew(dst.pos);
      // Before the end, the call returns once it has taken all of the input
      // and given what it had; the blocks still in flight come out later.
      if (status != 1 || (!end && src.pos == src.size && dst.pos < dst.size)) break;
    }
  }
  Check(status);
  return out.Bytes();
}

py::tuple Context::DecodePush(py::handle data, size_t offset, int64_t max_length, bool end) {
  InputView in(data);
  if (offset > in.size()) throw py::value_error("offset past the end of the data");
  auto lock = Lock();
  OutputBuffer out(max_length < 0 ? SIZE_MAX : static_cast<size_t>(max_length));
  vorl_in_buffer src{in.data() + offset, in.size() - offset, 0};
  int status = 1;
  {
    py::gil_scoped_release release;
    while (!out.Full()) {
      vorl_out_buffer dst = out.Room();
      status = vorl_decode_push(ctx_, &dst, &src, end ? 1 : 0);
      out.Grew(dst.pos);
      if (status != 1 || (src.pos == src.size && dst.pos < dst.size)) break;
    }
  }
  Check(status);
  return py::make_tuple(out.Bytes(), src.pos, status == VORL_OK);
}

}  // namespace vorlpy
