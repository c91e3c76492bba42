// One input of the conventional command line, once it is open: what the
// actions on it (coding, testing, listing, restoring a range) know of it.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace vorl {

struct Input {
  std::string Name;  // as it is shown
  FILE* File = nullptr;
  struct stat Status = {};
  bool Regular = false;  // Status is that of a regular file
  // A file named on the command line or found in a directory, whose output
  // takes its permission bits, owner and times; standard input is not one.
  bool Named = false;
};

}  // namespace vorl
