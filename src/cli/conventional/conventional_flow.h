// The session of the conventional command line: each input in turn, its kind
// checked (a symbolic link without -f, a socket, a block device or a
// directory without -r is skipped with a warning; a FIFO or a character
// device is read as a stream), its output named and coded; then the exit
// status: 0, ExitError after any error, ExitWarning after a warning alone.
#pragma once

namespace vorl {

int RunConventional(int argc, char** argv);

}  // namespace vorl
