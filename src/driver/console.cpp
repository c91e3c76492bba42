#include "driver/console.h"

#include <cstdlib>

namespace {
FILE* ConsoleStream = nullptr;
}

FILE* Console() { return ConsoleStream != nullptr ? ConsoleStream : stdout; }

void SetConsole(FILE* stream) { ConsoleStream = stream; }

void Fatal(int status, const char* message) {
  std::fprintf(Console(), "%s\n", message);
  std::exit(status);
}
