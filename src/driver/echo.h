// The settings echo of a run: printed piece by piece on the console, and only
// without /ts.
#pragma once
#include <cstdarg>
#include <cstdio>

struct Echo {
  FILE* Out;
  bool On;
  __attribute__((format(printf, 2, 3))) void operator()(const char* format, ...) const {
    if (!On) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(Out, format, args);
    va_end(args);
  }
};
