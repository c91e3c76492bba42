// What the conventional command line does with one input once it is open:
// compress or decompress it into its output, test it, or list it.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "driver/conventional_run.h"

struct Input {
  std::string Name;  // as it is shown
  FILE* File = nullptr;
  struct stat Status = {};
  bool Regular = false;  // Status is that of a regular file
  // A file named on the command line or found in a directory, whose output
  // takes its permission bits, owner and times; standard input is not one.
  bool Named = false;
};

// The output `name` is a pipe, a device or a descriptor this process holds,
// written in place: it is not renamed into, removed or read back.
bool WritesStream(const char* name);

// Codes the input into the file `outName` ("-": standard output) in the run's
// direction; true once the output is complete under its name.
bool WriteOutput(ConventionalRun& r, const Input& in, const std::string& outName);

// Decodes the input, of either format, writing nothing.
void TestInput(ConventionalRun& r, const Input& in);
