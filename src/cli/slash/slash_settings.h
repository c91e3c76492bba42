// The settings of one session of the "/" command line: the model's, from the command
// line or, when decoding, replaced by those of the packed file's header, and
// what the command line alone decides.
#pragma once
#include "blocks/block_options.h"
#include "frame/block_checks.h"
#include "run/model_settings.h"

namespace vorl {

// The decoder's order limit as this command line names it in its refusal.
inline OrderLimit SlashOrderLimit() {
  OrderLimit l;
  l.Option = "/x";
  return l;
}

struct SlashSettings : ModelSettings {
  bool PrintFinalSuffixTree = false;
  bool TerseStatistics = false;
  bool DecodeMode = false;
  double aa = 0.0, ab = 0.0, ac = 0.0;  // echoed and reported, never used by the model
  bool ExtraArgsGiven = false;
  bool MemLimitGiven = false;  // the block format's default limit follows the block size otherwise

  // The block format: written when a block size is given, read whenever a
  // packed file begins with its magic.
  uint32_t BlockSizeKiB = 0;  // 0: the single stream
  uint32_t Threads = 0;       // 0: DefaultThreads(), one per CPU the process may use
  uint32_t BudgetMb = 0;
  bool BudgetGiven = false;                  // otherwise DefaultBudget()
  uint32_t WindowKiB = DefaultWindowKiB;     // how far back the long-repeat stage looks; 0: not at all
  OrderLimit Limit = SlashOrderLimit();      // the highest orders decoding takes (/x)
  FilterChoice Filter = FilterChoice::Auto;  // the branch filter of each block (/f)
  bool List = false;                         // print what a packed file holds, without decoding it
  bool Test = false;                         // decode a packed file and check it, writing nothing
};

}  // namespace vorl
