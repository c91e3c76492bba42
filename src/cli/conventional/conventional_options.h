// The conventional command line, beside the system's own "/" options: short
// letters that bundle (-dc, -9T4), long names with "=value", and every other
// argument a file name. It runs when vorl is called as unvorl or vorlcat, or
// when its first argument is a dash option.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/block_options.h"
#include "cli/conventional/stream_coding.h"
#include "frame/block_checks.h"
#include "run/model_settings.h"

namespace vorl {

enum class Operation { Compress, Decompress, Test, List };

struct ConventionalOptions {
  std::string Program = "vorl";  // what messages and the help call the tool: vorl, unvorl or vorlcat
  Operation Mode = Operation::Compress;
  bool ToStandardOutput = false;  // -c: every output goes to standard output
  std::string OutputName;         // -o: the one input's output; "-" is standard output
  bool RemoveInput = false;       // --rm: once its output is complete
  bool Force = false;             // -f: replace outputs, write to a terminal, follow links
  bool Quiet = false;             // -q: no warnings, no progress line
  bool Verbose = false;           // -v: ratio and speed per file
  bool Recursive = false;         // -r: the files in directories
  bool Robot = false;             // --robot: the listing as tab-separated lines for scripts
  bool RangeGiven = false;        // --range: restore only Range of each input
  ByteRange Range;

  // What compression writes: the level's settings, then those named.
  bool SingleStream = false;  // the "/" interface's format instead of the block format
  ModelSettings Model;        // MemLimitMb is each block's limit in the block format
  uint32_t BlockSize = 0;
  // How far back, in bytes, the long-repeat stage looks; 0: not at all.
  uint64_t Window = uint64_t{DefaultWindowKiB} << 10;
  FilterChoice Filter = FilterChoice::Auto;  // the branch filter of each block (--filter)
  uint32_t Threads = 0;                      // 0: DefaultThreads(), one per CPU the process may use
  uint64_t Budget = 0;                       // bytes for the blocks in flight; 0: DefaultBudget()
  OrderLimit Limit;                          // the highest orders decoding takes (--order-limit)

  std::vector<std::string> Files;  // none: standard input
};

// Whether this command line is for the conventional interface.
bool UsesConventionalInterface(int argc, char** argv);

enum class ParseEnd {
  Run,
  Help,     // -h: print the help and succeed
  Version,  // -V
  Refused,  // a message has been printed
};

// Reads the command line into `o`, starting from what the program's name
// implies (unvorl decompresses, vorlcat decompresses to standard output).
ParseEnd ParseConventionalLine(int argc, char** argv, ConventionalOptions& o);

// The help text and the version line, on standard output.
void PrintConventionalHelp(const std::string& program);
void PrintConventionalVersion();

}  // namespace vorl
