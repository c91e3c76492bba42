// Removal of a session's output when it is interrupted. A packed file cut
// short by a signal would look like a valid one, and a restored file would
// look complete; on SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGXFSZ the output
// this session created (or truncated when it opened it) is removed, and the
// process then ends by the same signal, so that whoever waits for it sees how
// it ended. The input is never touched.
#pragma once

namespace vorl {

// Installs the handlers; nothing is guarded yet.
void InstallOutputGuard();

// From now on an interruption removes the file `name` ("-" is never removed).
void GuardOutput(const char* name);

// The output is complete: an interruption no longer removes it.
void ReleaseOutput();

// The session fails in a way that leaves its output worth nothing (the system
// refused memory): the guarded output goes now, as it would on a signal.
void RemoveGuardedOutput();

}  // namespace vorl
