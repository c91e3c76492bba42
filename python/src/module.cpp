// vorl._vorl: the library's calls for the Python package, which builds the
// public API (vorl/__init__.py) over them.
#include <pybind11/pybind11.h>

#include "block_index.h"
#include "context.h"
#include "failure.h"
#include "input_view.h"
#include "packed_source.h"

namespace py = pybind11;

namespace vorlpy {
namespace {

py::object ContentSize(py::handle data) {
  InputView in(data);
  uint64_t length = 0;
  int status = vorl_content_size(in.data(), in.size(), &length);
  if (status != VORL_OK) throw Failure(status, vorl_error_message(status));
  return length == VORL_CONTENT_SIZE_UNKNOWN ? py::none() : py::cast(length);
}

py::dict ReadHeader(py::handle data) {
  InputView in(data);
  vorl_header h{};
  h.size = sizeof h;
  int status = vorl_read_header(in.data(), in.size(), &h);
  if (status != VORL_OK) throw Failure(status, vorl_error_message(status));
  py::dict d;
  d["format"] = h.format == VORL_FORMAT_BLOCKS ? "blocks" : "single";
  d["version"] = h.version;
  d["original_length"] = h.original_length == VORL_CONTENT_SIZE_UNKNOWN ? py::none() : py::cast(h.original_length);
  d["max_order"] = h.max_order;
  d["max_path_order"] = h.max_path_order;
  d["sparse_order"] = h.sparse_order;
  d["memory_limit_mb"] = h.memory_limit_mb;
  d["path_compression"] = h.path_compression != 0;
  d["header_bytes"] = h.header_bytes;
  d["block_size"] = h.block_size;
  d["window"] = h.window;
  d["option_sets"] = h.option_sets;
  d["decode_memory"] = vorl_decode_memory(&h);
  return d;
}

py::dict Parameters() {
  py::dict p;
  p["level"] = static_cast<int>(VORL_PARAM_LEVEL);
  p["max_order"] = static_cast<int>(VORL_PARAM_MAX_ORDER);
  p["max_path_order"] = static_cast<int>(VORL_PARAM_MAX_PATH_ORDER);
  p["sparse_order"] = static_cast<int>(VORL_PARAM_SPARSE_ORDER);
  p["memory_limit_mb"] = static_cast<int>(VORL_PARAM_MEMORY_LIMIT_MB);
  p["path_compression"] = static_cast<int>(VORL_PARAM_PATH_COMPRESSION);
  p["format"] = static_cast<int>(VORL_PARAM_FORMAT);
  p["block_size"] = static_cast<int>(VORL_PARAM_BLOCK_SIZE);
  p["threads"] = static_cast<int>(VORL_PARAM_THREADS);
  p["memory_budget_mb"] = static_cast<int>(VORL_PARAM_MEMORY_BUDGET_MB);
  p["window_kb"] = static_cast<int>(VORL_PARAM_WINDOW_KB);
  p["order_limit"] = static_cast<int>(VORL_PARAM_ORDER_LIMIT);
  p["path_order_limit"] = static_cast<int>(VORL_PARAM_PATH_ORDER_LIMIT);
  p["content_size"] = static_cast<int>(VORL_PARAM_CONTENT_SIZE);
  return p;
}

}  // namespace
}  // namespace vorlpy

PYBIND11_MODULE(_vorl, m) {
  using vorlpy::Context;
  m.doc() = "The vorl library's calls; use the vorl package, which is built over them.";
  vorlpy::RegisterFailures(m);
  m.attr("PARAMS") = vorlpy::Parameters();
  m.attr("FORMAT_SINGLE_STREAM") = static_cast<int>(VORL_FORMAT_SINGLE_STREAM);
  m.attr("FORMAT_BLOCKS") = static_cast<int>(VORL_FORMAT_BLOCKS);
  m.attr("LIBRARY_VERSION") = vorl_version_string();
  m.def("content_size", &vorlpy::ContentSize, py::arg("data"));
  m.def("read_header", &vorlpy::ReadHeader, py::arg("data"));

  py::class_<vorlpy::PackedSource>(m, "PackedSource")
      .def(py::init<py::object, uint64_t>(), py::arg("source"), py::arg("base") = 0);

  py::class_<Context>(m, "Context")
      .def(py::init<>())
      .def("set", &Context::Set, py::arg("param"), py::arg("value"), py::arg("name"))
      .def("set_progress", &Context::SetProgress, py::arg("progress"))
      .def("encode", &Context::Encode, py::arg("data"))
      .def("decode", &Context::Decode, py::arg("data"))
      .def("encode_push", &Context::EncodePush, py::arg("data"), py::arg("end"))
      .def("decode_push", &Context::DecodePush, py::arg("data"), py::arg("offset"), py::arg("max_length"),
           py::arg("end"));

  // The index reads through the source as long as it lives.
  py::class_<vorlpy::BlockIndex>(m, "BlockIndex")
      .def(py::init<Context&, vorlpy::PackedSource&, uint64_t>(), py::arg("ctx"), py::arg("source"),
           py::arg("file_size"), py::keep_alive<1, 3>())
      .def("blocks", &vorlpy::BlockIndex::Blocks)
      .def("decode", &vorlpy::BlockIndex::Decode, py::arg("ctx"), py::arg("n"));
}
