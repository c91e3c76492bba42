// The settings echo of a session: printed piece by piece on the console, and only
// without /ts.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/compiler.h"

namespace vorl {

struct Echo {
  FILE* Out;
  bool On;
  VORL_PRINTF_FORMAT(2, 3) void operator()(const char* format, ...) const {
    if (!On) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(Out, format, args);
    va_end(args);
  }
};

}  // namespace vorl
