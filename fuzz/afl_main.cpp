// The tool's own main() for fuzzing under AFL++: the same start-up, with the
// fork server deferred until the process-wide tables are built, the sparse
// family included (the tool prepares it when a model with sparse contexts
// starts), so that each run starts from a process that has already paid for
// them.
#include "coder/interpolation_table.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  InitTableFamilies(ProcessTables());
  PrepareSparseTables(ProcessTables());
#ifdef __AFL_HAVE_MANUAL_CONTROL
  __AFL_INIT();
#endif
  return RunVorl(argc, argv);
}
