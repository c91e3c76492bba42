#include "common/status.h"

#include <cstdarg>
#include <cstdio>

namespace vorl {

void Fail(Failure& f, int status, const char* message) { FailFormatted(f, status, "%s", message); }

void Fail(Failure& f, const NamedFailure& failure) { Fail(f, failure.Status, failure.Message); }

void Fail(Failure& f, const Failure& cause) { Fail(f, cause.Status, cause.Message); }

void FailFormatted(Failure& f, int status, const char* format, ...) {
  if (f.Failed()) return;
  f.Status = status;
  va_list args;
  va_start(args, format);
  std::vsnprintf(f.Message, sizeof f.Message, format, args);
  va_end(args);
}

int SlashExitStatus(int status) {
  switch (status) {
    case StatusMemoryRefused:
      return StatusBadHeader;
    case StatusOrderLimit:
      return StatusSettingError;
    default:
      return status;
  }
}

}  // namespace vorl
