#include "input_view.h"

namespace vorlpy {

InputView::InputView(pybind11::handle object) {
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw pybind11::error_already_set();
}

}  // namespace vorlpy
