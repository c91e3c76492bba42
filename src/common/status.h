// How a run ends: the statuses the command line returns, and the exact
// message that goes with a failure. Every layer reports its failures by
// filling a Failure; only the command lines print them.
#pragma once

#include "platform/compiler.h"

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
};

// The status the "/" command line ends with for a run's status: its own five,
// the library's causes folded into them.
int SlashExitStatus(int status);

struct Failure {
  int Status = StatusCompleted;
  char Message[256] = {};

  bool Failed() const { return Status != StatusCompleted; }
};

// The message of a run that its caller's progress report stopped.
constexpr const char* CancelledMessage = "\nThe run was cancelled.";

// The system refused memory: StatusMemoryRefused with the message every layer gives it.
constexpr const char* RefusedMemoryMessage = "\nNewMAllocBlock: malloc returned NULL.";
void FailRefusedMemory(Failure& f);

// Records a failure unless one is recorded already: the first cause is the one reported.
void Fail(Failure& f, int status, const char* message);
VORL_PRINTF_FORMAT(3, 4) void FailFormatted(Failure& f, int status, const char* format, ...);
