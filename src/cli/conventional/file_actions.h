// What the conventional command line does with one input once it is open:
// compress or decompress it into its output, test it, or list it.
#pragma once
#include <string>

#include "cli/conventional/conventional_session.h"
#include "cli/conventional/input.h"

namespace vorl {

// The output `name` is a pipe, a device or a descriptor this process holds,
// written in place: it is not renamed into, removed or read back.
bool WritesStream(const char* name);

// Codes the input into the file `outName` ("-": standard output) in the session's
// direction; true once the output is complete under its name.
bool WriteOutput(ConventionalSession& r, const Input& in, const std::string& outName);

// The named input is no longer as it was opened: its size or its
// modification time differ, read by the open file and by its name, or its
// name is now another file's. Another process wrote to it while it was coded, so that the
// output may lack what it holds now.
bool ChangedSinceOpened(const Input& in);

// Decodes the input, of either format, writing nothing.
void TestInput(ConventionalSession& r, const Input& in);

}  // namespace vorl
