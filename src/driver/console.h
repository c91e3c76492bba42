// Where the tool's own texts go: standard output, unless standard output
// carries the packed or restored data, in which case standard error.
#pragma once
#include <cstdio>

FILE* Console();
void SetConsole(FILE* stream);

// Sends every later text of the run to standard error, buffered as standard
// output would have been: by line on a terminal, in large blocks otherwise.
// Called before anything has been written to standard error.
void ConsoleToStandardError();

// Prints `message` and a newline on the console and ends the process with
// `status`. Every fatal condition of the tool goes through here.
[[noreturn]] void Fatal(int status, const char* message);
