// The progress line of the conventional command line, on standard error when
// it is a terminal: the file's name and how far it has come, rewritten in
// place a few times a second, and wiped when the file is done.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/conventional/stream_coding.h"

namespace vorl {

struct ProgressLine {
  bool On = false;
  std::string Name;
  uint64_t Total = 0;  // the original's size when known beforehand, else 0
  uint32_t LastTick = 0;
  size_t Width = 0;  // of the line shown, 0 when none is

  ProgressLine(bool on, const std::string& name, uint64_t total);
  ~ProgressLine() { Wipe(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The hook that updates the line; nothing when it is off.
  CodingProgress Hook();
  void Wipe();
};

}  // namespace vorl
