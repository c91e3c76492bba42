/*
 * Picks the command line's dialect from the arguments and returns its exit status.
 */
#include "driver/conventional_flow.h"
#include "driver/conventional_options.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  return UsesConventionalInterface(argc, argv) ? RunConventional(argc, argv) : RunVorl(argc, argv);
}
