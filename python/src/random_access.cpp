// The blocks of a block-format file reached by its index.
#include <vector>

#include "context.h"
#include "failure.h"
#include "packed_source.h"

namespace py = pybind11;

namespace vorlpy {

py::list Context::ListBlocks(PackedSource& packed, uint64_t file_size) {
  auto lock = Lock();
  size_t count = 0;
  std::vector<vorl_block_info> blocks;
  int status;
  {
    py::gil_scoped_release release;
    status = vorl_list_blocks(ctx_, &PackedSource::ReadAt, &packed, file_size, nullptr, 0, &count);
    if (status == VORL_OK && count > 0) {
      vorl_block_info empty{};
      empty.size = sizeof empty;
      blocks.assign(count, empty);
      status = vorl_list_blocks(ctx_, &PackedSource::ReadAt, &packed, file_size, blocks.data(), count, &count);
    }
  }
  packed.RaiseItsError();
  Check(status, true);
  py::list listed;
  for (const vorl_block_info& b : blocks) {
    listed.append(py::make_tuple(b.stream, b.index, b.original_offset, b.original_length, b.packed_offset,
                                 b.packed_length, b.copied_bytes));
  }
  return listed;
}

py::bytes Context::DecodeBlock(PackedSource& packed, uint64_t file_size, uint64_t index, uint64_t length) {
  if (length > PY_SSIZE_T_MAX) throw py::value_error("block too long for a bytes object");
  auto lock = Lock();
  py::object out =
      py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
  if (!out) throw py::error_already_set();
  size_t written = 0;
  int status;
  {
    py::gil_scoped_release release;
    status = vorl_decode_block(ctx_, &PackedSource::ReadAt, &packed, file_size, index, PyBytes_AS_STRING(out.ptr()),
                               length, &written);
  }
  packed.RaiseItsError();
  Check(status, true);
  if (written != length) {
    throw Failure(VORL_ERROR_DATA, "block " + std::to_string(index) + " restored " + std::to_string(written) +
                                       " bytes, its index says " + std::to_string(length));
  }
  return py::reinterpret_steal<py::bytes>(out.release());
}

}  // namespace vorlpy
