// Helpers shared by the tests: running the built tool, files, the shared
// directory of reference data beside the repository, SHA-256, and the editing
// of expected texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"

namespace vorltest {

using namespace vorl;

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB;

// A byte sink that keeps everything that reaches it. A coder takes a copy of
// Sink; Collected drains that copy and gives the bytes.
struct CollectingSink {
  std::vector<uint8_t> Bytes;
  ByteSink Sink;

  CollectingSink();
  CollectingSink(const CollectingSink&) = delete;
  CollectingSink& operator=(const CollectingSink&) = delete;
  const std::vector<uint8_t>& Collected(ByteSink& used);

 private:
  uint8_t Buffer[256];
};

struct ToolResult {
  int Status = -1;  // exit status as a shell sees it (0..255), or -1 if killed
  bool TimedOut = false;
  std::string Out;     // standard output
  std::string Err;     // standard error
  long PeakKiB = 0;    // the largest resident memory it had
  double Seconds = 0;  // from start to end
};

// Runs the built vorl with the arguments in the directory `cwd` (empty: the
// current one), feeding `input` on standard input; kills it after
// `timeoutSeconds`. A non-zero `addressLimit` is its RLIMIT_AS in bytes.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd = "", const std::string& input = "",
                   int timeoutSeconds = 600, uint64_t addressLimit = 0);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A fresh empty directory under the system's temporary directory.
std::string MakeTempDir();

// A fresh directory removed with everything in it when the case ends.
struct ScratchDir {
  std::string Path = MakeTempDir();
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
};

// The shared reference directory, or empty when absent: the one the
// environment's VORL_SHARED_DIR names when the tests run, else ../shared
// beside the repository.
std::string SharedDir();

// The directory VORL_SHARED_DIR names, or empty when it names none. A named
// directory must hold the data: the tests that need it fail without it.
std::string SharedDirNamed();

// The generated inputs of the reference data (empty, one, two, run200k, ...),
// written once per test process into a temporary directory; empty when the
// shared directory or python3 is missing.
std::string GeneratedInputsDir();

std::string Sha256Hex(const std::string& bytes);

// `text` with every occurrence of `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to);

// Masks what a run does not fix: the elapsed times of the progress line and the report.
std::string MaskTimes(const std::string& console);

// Text without long repeats, `size` bytes of it, that takes the model about a
// second per MB: for runs that must last long enough to be interrupted.
std::string SlowText(size_t size);

// Up to `n` bytes from the middle of the code (.text) of a 64-bit
// little-endian ELF file, or empty when it is none.
std::vector<uint8_t> CodeOf(const std::string& path, size_t n);

}  // namespace vorltest

// Skips the current test, saying why, when the shared reference data is
// absent; fails it when VORL_SHARED_DIR names a directory without the data.
#define REQUIRE_SHARED()                                                     \
  do {                                                                       \
    if (!vorltest::SharedDir().empty()) break;                               \
    if (!vorltest::SharedDirNamed().empty())                                 \
      GTEST_FAIL() << "VORL_SHARED_DIR names " << vorltest::SharedDirNamed() \
                   << ", which holds no reference/known-answers.tsv";        \
    GTEST_SKIP() << "../shared (corpus and reference data) is not present";  \
  } while (0)
