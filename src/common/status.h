// How a run ends: the statuses the command line returns, and the exact
// message that goes with a failure. Every layer reports its failures by
// filling a Failure; only the command lines print them.
#pragma once

#include "platform/compiler.h"

namespace vorl {

enum RunStatus : int {
  StatusCompleted = 0,
  StatusSettingError = -1,  // usage, option or setting; a header whose orders exceed 65536
  StatusFileError = -2,     // a file cannot be opened, created, read or written; a limit below the set-up
  StatusBadHeader = -3,     // a bad packed-file header; memory refused by the system
  StatusWrongData = -10,    // damaged or truncated coded data
  // The system refused memory. The "/" command line returns it as
  // StatusBadHeader, as it always has; the conventional one and the library
  // name it apart.
  StatusMemoryRefused = -4,
  // A stream's orders pass the decoder's order limit: a setting error on the
  // "/" command line, a status of its own in the library.
  StatusOrderLimit = -22,
  // The caller's progress callback asked the run to stop.
  StatusCancelled = -23,
  // The library's caller gave a destination too small for the result.
  StatusDestinationTooSmall = -20,
};

// The status the "/" command line ends with for a run's status: its own five,
// the library's causes folded into them.
int SlashExitStatus(int status);

struct Failure {
  int Status = StatusCompleted;
  char Message[256] = {};

  bool Failed() const { return Status != StatusCompleted; }
};

// A failure that more than one place reports: its status and its exact
// message, stated once here.
struct NamedFailure {
  int Status;
  const char* Message;
};

// The system refused memory.
constexpr NamedFailure RefusedMemory{StatusMemoryRefused, "\nNewMAllocBlock: malloc returned NULL."};
// The caller's progress report stopped the run.
constexpr NamedFailure CancelledRun{StatusCancelled, "\nThe run was cancelled."};
constexpr NamedFailure DestinationTooSmall{StatusDestinationTooSmall, "Destination buffer is too small."};
// The files of a run. The misspelt "cound" is the "/" command line's own,
// which scripts match.
constexpr NamedFailure InputNotOpened{StatusFileError, "\nSpecified input file cound not be opened."};
constexpr NamedFailure FileNotOpened{StatusFileError, "\nSpecified file cound not be opened."};
constexpr NamedFailure InputNotRead{StatusFileError, "\nSpecified input file could not be read."};
constexpr NamedFailure FileNotRead{StatusFileError, "\nSpecified file could not be read."};
constexpr NamedFailure InputShortened{StatusFileError, "\nInput file became shorter while it was read."};
constexpr NamedFailure OutputNotCreated{StatusFileError, "\nSpecified output file cound not be created."};
constexpr NamedFailure OriginalNotCreated{StatusFileError, "\nSpecified original file cound not be created."};
constexpr NamedFailure OutputNotWritten{StatusFileError, "\nSpecified output file could not be written."};
constexpr NamedFailure OutputIsInput{StatusFileError, "\nOutput file is the same as the input file."};

// Records a failure unless one is recorded already: the first cause is the
// one reported. (They return nothing, so that no function that returns a
// status can return one of them as if it were its success.)
void Fail(Failure& f, int status, const char* message);
void Fail(Failure& f, const NamedFailure& failure);
void Fail(Failure& f, const Failure& cause);
VORL_PRINTF_FORMAT(3, 4) void FailFormatted(Failure& f, int status, const char* format, ...);

}  // namespace vorl
