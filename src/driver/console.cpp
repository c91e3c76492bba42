#include "driver/console.h"

#include <unistd.h>

#include <cstdlib>

namespace {
FILE* ConsoleStream = nullptr;
}

FILE* Console() { return ConsoleStream != nullptr ? ConsoleStream : stdout; }

void SetConsole(FILE* stream) { ConsoleStream = stream; }

void ConsoleToStandardError() {
  // Unbuffered, a dump of the final structures would cost a system call per
  // printed field; std::exit flushes the buffer on every way out of the run.
  setvbuf(stderr, nullptr, isatty(fileno(stderr)) ? _IOLBF : _IOFBF, 1 << 16);
  SetConsole(stderr);
}

void Fatal(int status, const char* message) {
  std::fprintf(Console(), "%s\n", message);
  std::exit(status);
}
