// The "/" command line (vorl [/options] infile [outfile], vorl /decode ...):
// its options, the checks and the settings echo, the coding in one direction
// or the other, or the listing (/l) or test (/v) of a packed file, and the
// final report.
#pragma once

namespace vorl {

// Runs the tool on its "/" command line; returns the exit status of a
// completed session (a fatal condition ends the process before).
int RunSlash(int argc, char** argv);

}  // namespace vorl
