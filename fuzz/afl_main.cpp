// The tool's own main() for fuzzing under AFL++, with the fork server started
// before the command line is read.
#include "cli/slash/slash_flow.h"

using namespace vorl;

int main(int argc, char** argv) {
#ifdef __AFL_HAVE_MANUAL_CONTROL
  __AFL_INIT();
#endif
  return RunSlash(argc, argv);
}
