// One session of the conventional command line over all of its files: the
// options, what they make of the coding, and how the session ends. Messages go to
// standard error as "vorl: NAME: reason"; an error with one file is reported
// and the others are still done.
#pragma once
#include <string>

#include "cli/conventional/conventional_options.h"
#include "cli/conventional/stream_coding.h"

namespace vorl {

constexpr int ExitError = 1;
constexpr int ExitWarning = 2;  // a file skipped, and no error

// What the files listed so far add up to, for the totals line.
struct ListTotals {
  uint64_t Files = 0, Streams = 0, Blocks = 0, Packed = 0, Original = 0;
};

struct ConventionalSession {
  ConventionalOptions Options;
  WriteSettings Write;
  ReadSettings Read;
  bool ShowProgress = false;  // standard error is a terminal and -q is not given
  ListTotals Listed;
  int Status = 0;
};

// The names standard input and output are shown by.
constexpr const char* StandardInputName = "(stdin)";
constexpr const char* StandardOutputName = "(stdout)";

// An error with `name`: printed, and the session ends with ExitError.
void Complain(ConventionalSession& r, const std::string& name, const std::string& reason);
// A file left alone: printed unless -q, and the session ends with ExitWarning
// unless it has an error.
void Warn(ConventionalSession& r, const std::string& name, const std::string& reason);

// A failure's message as the reason of a "vorl: NAME: reason" line: without
// the newlines it begins with on the "/" interface's console.
std::string ReasonOf(const char* message);
// A failure's reason: its message so, or "not enough memory" when the system refused memory.
std::string ReasonOf(const Failure& f);

}  // namespace vorl
