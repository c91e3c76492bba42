// What a session prints as it goes and when it ends: the progress line, the final
// reports with the memory breakdown, and the terse statistics line.
#pragma once
#include "cli/slash/slash_session.h"
#include "run/run_figures.h"

namespace vorl {

bool PrintProgress(void* session);
void PrintEncodeStats(SlashSession& r);
void PrintDecodeStats(SlashSession& r);

// What the reports of both formats share.
constexpr const char* WipeProgress =
    "\r                                                                                    \r";
struct Elapsed {
  uint32_t Hours, Minutes, Seconds, Milliseconds;
};
Elapsed Split(uint32_t milliseconds);
// Closes the output file (ending the session if anything failed to be written),
// so that an interruption no longer removes it, and reads EndTick.
void CloseOutputFile(SlashSession& r);
void PrintElapsed(SlashSession& r, bool withHint);
// The terse line's first field as far as both formats write it alike: the
// program and the orders it coded with.
void PrintTerseHead(FILE* out, const SlashSettings& s);

}  // namespace vorl
