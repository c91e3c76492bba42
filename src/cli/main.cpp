#include "cli/conventional/conventional_flow.h"
#include "cli/conventional/conventional_options.h"
#include "cli/slash/slash_flow.h"

int main(int argc, char** argv) {
  return vorl::UsesConventionalInterface(argc, argv) ? vorl::RunConventional(argc, argv) : vorl::RunSlash(argc, argv);
}
