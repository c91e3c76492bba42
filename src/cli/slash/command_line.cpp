#include "cli/slash/command_line.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vorl {

namespace {

uint32_t ReadUnsigned(const char* text) {
  // atoi as the C library has it: strtol, then the low 32 bits.
  return static_cast<uint32_t>(static_cast<unsigned long>(std::strtol(text, nullptr, 10)));
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A decimal number up to 65536, all of `text` up to `end` (or to its end).
bool ReadOrder(const char* text, const char* end, uint32_t* order) {
  if (text == end || *text < '0' || *text > '9') return false;
  char* stop = nullptr;
  unsigned long v = std::strtoul(text, &stop, 10);
  if (stop != end || v > MaxOrderBound) return false;
  *order = static_cast<uint32_t>(v);
  return true;
}

// "/x#,#": the orders the block format's decoder takes.
bool ReadOrderLimit(const char* text, OrderLimit& limit) {
  const char* comma = std::strchr(text, ',');
  return comma != nullptr && ReadOrder(text, comma, &limit.MaxOrder1) &&
         ReadOrder(comma + 1, comma + 1 + std::strlen(comma + 1), &limit.MaxOrder2);
}

}  // namespace

bool IsDecodeSwitch(const char* arg) { return strcasecmp(arg, "/decode") == 0; }

bool ApplyOption(const char* arg, SlashSettings& s) {
  const char* rest = arg + 2;
  switch (Lower(arg[1])) {
    case 'a':
      s.aa = std::atof(rest);
      s.ExtraArgsGiven = true;
      return true;
    case 'b':
      s.ab = std::atof(rest);
      s.ExtraArgsGiven = true;
      return true;
    case 'c':
      s.ac = std::atof(rest);
      s.ExtraArgsGiven = true;
      return true;
    case 'm':
      s.MemLimitMb = ReadUnsigned(rest);
      s.MemLimitGiven = true;
      return true;
    // The block format's letters, which the model's options leave free.
    case 'k':
      s.BlockSizeKiB = ReadUnsigned(rest);
      return true;
    case 'j':
      s.Threads = ReadUnsigned(rest);
      return true;
    case 'u':
      s.BudgetMb = ReadUnsigned(rest);
      s.BudgetGiven = true;
      return true;
    case 'w':
      s.WindowKiB = ReadUnsigned(rest);
      return true;
    case 'x':
      return ReadOrderLimit(rest, s.Limit);
    case 'f':
      return FilterChoiceNamed(rest, &s.Filter);
    case 'l':
      s.List = true;
      return true;
    case 'v':
      s.Test = true;
      return true;
    case 'o':
      s.MaxOrder1 = ReadUnsigned(rest);
      return true;
    case 'd':
      if (Lower(arg[2]) != 'o') return false;
      s.MaxOrder2 = ReadUnsigned(arg + 3);
      return true;
    case 's':
      if (Lower(arg[2]) == 't') {
        s.PrintFinalSuffixTree = true;
        return true;
      }
      if (Lower(arg[2]) != 'o') return false;
      s.sMaxOrder1 = ReadUnsigned(arg + 3);
      return true;
    case 'n':
      if (Lower(arg[2]) != 'p' || Lower(arg[3]) != 'c') return false;
      s.NoPathCompression = true;
      return true;
    case 't':
      if (Lower(arg[2]) != 's') return false;
      s.TerseStatistics = true;
      return true;
    default:
      return false;
  }
}

int ParseOptions(int argc, char** argv, int first, SlashSettings& s, const char** bad) {
  int i = first;
  for (; i < argc && argv[i][0] == '/'; i++) {
    if (!ApplyOption(argv[i], s)) {
      *bad = argv[i];
      return -1;
    }
  }
  if (i < argc && std::strcmp(argv[i], "--") == 0) i++;
  return i;
}

}  // namespace vorl
