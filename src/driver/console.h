// Where the tool's own texts go: standard output, unless standard output
// carries the packed or restored data, in which case standard error.
#pragma once
#include <cstdio>

FILE* Console();
void SetConsole(FILE* stream);

// Prints `message` and a newline on the console and ends the process with
// `status`. Every fatal condition of the tool goes through here.
[[noreturn]] void Fatal(int status, const char* message);
