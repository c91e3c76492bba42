#include "coder/interpolation_table.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  // The secondary-estimation tables exist before anything else runs.
  InitTableFamilies(ProcessTables());
  return RunVorl(argc, argv);
}
