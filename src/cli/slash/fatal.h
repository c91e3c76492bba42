// How a session of the "/" command line ends on a fatal condition. Every
// fatal condition of this command line goes through here, from its flows and
// its reports alike, so that none of them calls back up into the flow that
// runs it.
#pragma once
#include "cli/slash/slash_session.h"

namespace vorl {

// Prints `message` and a newline on the session's console and ends the
// process with the exit status of `status`; refused memory removes the
// guarded output first.
[[noreturn]] void Fatal(const SlashSession& r, int status, const char* message);
[[noreturn]] void Fatal(const SlashSession& r, const NamedFailure& failure);
// Ends the process with a failure recorded by the layers below.
[[noreturn]] void Fatal(const SlashSession& r, const Failure& failure);

}  // namespace vorl
