#include "failure.h"

namespace py = pybind11;

namespace vorlpy {
namespace {

// The classes, made once when the module is imported and kept alive by it.
struct FailureClasses {
  PyObject* base = nullptr;
  PyObject* data = nullptr;
  PyObject* memory = nullptr;
  PyObject* argument = nullptr;
  PyObject* order_limit = nullptr;
  PyObject* cancelled = nullptr;
};
FailureClasses classes;

PyObject* ClassOf(int status) {
  switch (status) {
    case VORL_ERROR_DATA:
    case VORL_ERROR_HEADER:
      return classes.data;
    case VORL_ERROR_MEMORY:
      return classes.memory;
    case VORL_ERROR_ARGUMENT:
    case VORL_ERROR_SETTING:
      return classes.argument;
    case VORL_ERROR_ORDER_LIMIT:
      return classes.order_limit;
    case VORL_ERROR_CANCELLED:
      return classes.cancelled;
    default:
      return classes.base;
  }
}

PyObject* MakeClass(py::module_& m, const char* name, const char* doc, py::handle bases) {
  std::string qualified = std::string("vorl.") + name;
  PyObject* made = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (made == nullptr) throw py::error_already_set();
  m.add_object(name, py::handle(made));  // the module holds the reference
  return made;
}

}  // namespace

std::string MessageOf(const vorl_ctx* ctx, int status) {
  const char* text = vorl_last_message(ctx);
  while (*text == '\n') text++;
  return *text != '\0' ? text : vorl_error_message(status);
}

void RegisterFailures(py::module_& m) {
  classes.base =
      MakeClass(m, "VorlError", "A failure of the vorl library; `status` is its status (negative).", PyExc_Exception);
  py::handle base(classes.base);
  classes.data = MakeClass(m, "VorlDataError", "Damaged or truncated packed data, or a bad packed header.", base);
  classes.memory = MakeClass(m, "VorlMemoryError", "The system refused the memory that coding needed.",
                             py::make_tuple(base, py::handle(PyExc_MemoryError)));
  classes.argument = MakeClass(m, "VorlArgumentError", "A parameter out of range or an argument the library refuses.",
                               py::make_tuple(base, py::handle(PyExc_ValueError)));
  classes.order_limit = MakeClass(m, "VorlOrderLimitError",
                                  "A stream whose orders pass the decoder's order limit (order_limit=...).", base);
  classes.cancelled = MakeClass(m, "VorlCancelledError", "The progress callback stopped the run.", base);

  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const Failure& failure) {
      py::handle type(ClassOf(failure.status));
      py::object error = type(failure.what());
      error.attr("status") = failure.status;
      PyErr_SetObject(type.ptr(), error.ptr());
    }
  });
}

}  // namespace vorlpy
