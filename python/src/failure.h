// The library's failures as Python exceptions: one class per cause, all of
// them VorlError, each carrying the status and the library's exact message.
#ifndef VORL_PYTHON_FAILURE_H
#define VORL_PYTHON_FAILURE_H

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "vorl.h"

namespace vorlpy {

// Thrown by the binding's C++ code (with or without the GIL), turned into the
// status's exception class where the call returns to Python.
struct Failure : std::runtime_error {
  Failure(int s, const std::string& message) : std::runtime_error(message), status(s) {}
  int status;
};

// The message of a failed call on `ctx`: the library's text without the
// newlines it may begin with, or the status's own text when it kept none.
std::string MessageOf(const vorl_ctx* ctx, int status);

// Makes VorlError and its subclasses in module `m` and translates Failure.
void RegisterFailures(pybind11::module_& m);

}  // namespace vorlpy

#endif
