// The messages of the conventional command line.
#include <cstdio>

#include "cli/conventional/conventional_session.h"

namespace vorl {

void Complain(ConventionalSession& r, const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", r.Options.Program.c_str(), name.c_str(), reason.c_str());
  r.Status = ExitError;
}

void Warn(ConventionalSession& r, const std::string& name, const std::string& reason) {
  if (!r.Options.Quiet) std::fprintf(stderr, "%s: %s: %s\n", r.Options.Program.c_str(), name.c_str(), reason.c_str());
  if (r.Status == 0) r.Status = ExitWarning;
}

std::string ReasonOf(const char* message) {
  std::string m = message;
  size_t start = m.find_first_not_of('\n');
  return start == std::string::npos ? std::string() : m.substr(start);
}

std::string ReasonOf(const Failure& f) {
  return f.Status == StatusMemoryRefused ? std::string("not enough memory") : ReasonOf(f.Message);
}

}  // namespace vorl
