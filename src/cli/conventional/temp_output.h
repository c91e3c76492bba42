// An output file written under a temporary name in its final directory and
// renamed into place only once it is complete, so that no failure and no
// signal ever leaves a partial file under the final name, and an existing
// file there is never truncated. While it is written, an interruption removes
// it (output_guard.h).
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace vorl {

struct TempOutput {
  std::string Final;     // the name it gets
  std::string Temp;      // the name it has while it is written
  FILE* File = nullptr;  // open for writing and reading back
  // The system's reason when the input's owner or group could not be given
  // for another reason than a refusal of permission; 0 otherwise.
  int OwnerError = 0;
};

// Creates the temporary file beside `final`, private at first, then given the
// group of `like` (when the process belongs to it, or is root), its owner
// (when run by root) and its permission bits before anything is written;
// a group that cannot be given gets no more than the others' bits. Without
// `like`, the bits a new file gets. False with errno set.
bool CreateTempOutput(const std::string& final, const struct stat* like, TempOutput& t);

// Flushes and closes the file, gives it the times of `like` when given, and
// renames it to its final name, replacing a file there only with `replace`
// (EEXIST otherwise). False with errno set; the file is then still there for
// DiscardTempOutput.
bool CommitTempOutput(TempOutput& t, const struct stat* like, bool replace);

// Closes the file if it is open and removes it.
void DiscardTempOutput(TempOutput& t);

}  // namespace vorl
