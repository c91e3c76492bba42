#include "cli/slash/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "cli/output_guard.h"
#include "common/status.h"

namespace vorl {

void Fatal(const SlashSession& r, int status, const char* message) {
  std::fprintf(r.Console, "%s\n", message);
  // Refused memory leaves no output behind.
  if (status == StatusMemoryRefused) RemoveGuardedOutput();
  std::exit(SlashExitStatus(status));
}

void Fatal(const SlashSession& r, const NamedFailure& failure) { Fatal(r, failure.Status, failure.Message); }

void Fatal(const SlashSession& r, const Failure& failure) { Fatal(r, failure.Status, failure.Message); }

}  // namespace vorl
