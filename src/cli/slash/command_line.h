// Recognition of the command-line options. Letters are compared without
// regard to case; numbers follow the letters directly and are read like the C
// library's atoi (as an unsigned 32-bit value, so -1 is 4294967295) and atof.
#pragma once
#include "cli/slash/slash_settings.h"

namespace vorl {

// True when argv[1] selects decoding ("/decode" in any letter case).
bool IsDecodeSwitch(const char* arg);

// Applies one option (an argument beginning with '/'); false if unrecognised.
bool ApplyOption(const char* arg, SlashSettings& s);

// Parses the options from argv[first] on, up to the first argument that does
// not begin with '/' (or just past a "--"). Returns the index of the input
// name (argc when none is left), or -1 with *bad set to an unrecognised option.
int ParseOptions(int argc, char** argv, int first, SlashSettings& s, const char** bad);

}  // namespace vorl
