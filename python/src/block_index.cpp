#include "block_index.h"

#include <string>

#include "failure.h"

namespace py = pybind11;

namespace vorlpy {

vorl_index* Context::OpenIndex(PackedSource& packed, uint64_t file_size) {
  auto lock = Lock();
  vorl_index* index = nullptr;
  int status;
  {
    py::gil_scoped_release release;
    status = vorl_index_open(ctx_, &PackedSource::ReadAt, &packed, file_size, &index);
  }
  packed.RaiseItsError();
  Check(status);
  return index;
}

py::bytes Context::DecodeIndexed(const vorl_index* index, PackedSource& packed, uint64_t n) {
  vorl_block_info block{};
  block.size = sizeof block;
  if (vorl_index_block(index, n, &block) != VORL_OK) {
    throw Failure(VORL_ERROR_ARGUMENT, "there is no block " + std::to_string(n));
  }
  if (block.original_length > PY_SSIZE_T_MAX) throw py::value_error("block too long for a bytes object");
  py::object out = py::reinterpret_steal<py::object>(
      PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(block.original_length)));
  if (!out) throw py::error_already_set();
  auto lock = Lock();
  size_t written = 0;
  int status;
  {
    py::gil_scoped_release release;
    status = vorl_index_decode(ctx_, index, n, PyBytes_AS_STRING(out.ptr()), block.original_length, &written);
  }
  packed.RaiseItsError();
  Check(status);
  return py::reinterpret_steal<py::bytes>(out.release());
}

BlockIndex::BlockIndex(Context& ctx, PackedSource& packed, uint64_t file_size)
    : packed_(packed), index_(ctx.OpenIndex(packed, file_size)) {}

py::list BlockIndex::Blocks() const {
  py::list listed;
  const uint64_t count = vorl_index_count(index_);
  for (uint64_t n = 0; n < count; n++) {
    vorl_block_info b{};
    b.size = sizeof b;
    vorl_index_block(index_, n, &b);
    listed.append(py::make_tuple(b.stream, b.index, b.original_offset, b.original_length, b.packed_offset,
                                 b.packed_length, b.copied_bytes));
  }
  return listed;
}

py::bytes BlockIndex::Decode(Context& ctx, uint64_t n) const { return ctx.DecodeIndexed(index_, packed_, n); }

}  // namespace vorlpy
