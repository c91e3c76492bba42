#include "cli/conventional/conventional_options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "blocks/block_options.h"
#include "blocks/levels.h"
#include "frame/records.h"
#include "repeats/repeat_finder.h"
#include "vorl.h"

namespace vorl {

namespace {

// Options with a long name only.
enum LongOnly : int {
  RemoveOption = 256,
  BlockSizeOption,
  SingleStreamOption,
  WindowOption,
  NoRepeatsOption,
  OrderOption,
  PathOrderOption,
  SparseOption,
  NoPathCompressionOption,
  ModelMemoryOption,
  OrderLimitOption,
  RangeOption,
  RobotOption,
  FilterOption,
};

const option LongOptions[] = {
    {"compress", no_argument, nullptr, 'z'},
    {"decompress", no_argument, nullptr, 'd'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"stdout", no_argument, nullptr, 'c'},
    {"keep", no_argument, nullptr, 'k'},
    {"rm", no_argument, nullptr, RemoveOption},
    {"force", no_argument, nullptr, 'f'},
    {"recursive", no_argument, nullptr, 'r'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"threads", required_argument, nullptr, 'T'},
    {"memory", required_argument, nullptr, 'M'},
    {"block-size", required_argument, nullptr, BlockSizeOption},
    {"single-stream", no_argument, nullptr, SingleStreamOption},
    {"window", required_argument, nullptr, WindowOption},
    {"no-repeats", no_argument, nullptr, NoRepeatsOption},
    {"order", required_argument, nullptr, OrderOption},
    {"max-path-order", required_argument, nullptr, PathOrderOption},
    {"sparse", required_argument, nullptr, SparseOption},
    {"no-path-compression", no_argument, nullptr, NoPathCompressionOption},
    {"model-memory", required_argument, nullptr, ModelMemoryOption},
    {"order-limit", required_argument, nullptr, OrderLimitOption},
    {"fast", no_argument, nullptr, '1'},
    {"best", no_argument, nullptr, '9'},
    {"range", required_argument, nullptr, RangeOption},
    {"robot", no_argument, nullptr, RobotOption},
    {"filter", required_argument, nullptr, FilterOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// A leading ':' makes a missing value come back as ':' rather than '?'.
constexpr const char* ShortOptions = ":zdtlckfrqvT:M:o:hV123456789";

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint32_t MaxThreads = 4096;

// The model options named on the command line, which win over the level's.
struct NamedModel {
  int Level = DefaultLevel;
  std::optional<uint32_t> Order, PathOrder, Sparse, MemLimitMb, BlockSize;
  bool NoPathCompression = false;
};

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Where options are read from: the command line, or the environment's
// VORL_OPT, which its refusals name.
struct Reader {
  const std::string& Program;
  std::string Where;  // "VORL_OPT: " or empty

  void Refuse(const std::string& option, const std::string& reason) const {
    std::fprintf(stderr, "%s: %s%s: %s\nTry '%s --help' for more information.\n", Program.c_str(), Where.c_str(),
                 option.c_str(), reason.c_str(), Program.c_str());
  }
};

// A size as it is best read: in GiB, MiB or KiB when it is a whole number of them.
std::string SizeText(uint64_t bytes) {
  static const char* const units[] = {"GiB", "MiB", "KiB"};
  for (int i = 0; i < 3; i++) {
    uint64_t unit = uint64_t{1} << (30 - 10 * i);
    if (bytes != 0 && bytes % unit == 0) return std::to_string(bytes / unit) + units[i];
  }
  return std::to_string(bytes);
}

// A decimal number, and for a size an optional K, M or G (powers of 1024),
// which may be followed by "iB" or "B": 64K, 8MiB, 1GB.
bool ReadNumber(const char* text, bool size, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0) return false;
  int shift = 0;
  if (size && *end != '\0') {
    switch (*end | 0x20) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return false;
    }
    end++;
    if (std::strcmp(end, "iB") == 0 || std::strcmp(end, "B") == 0) end += std::strlen(end);
  }
  if (*end != '\0' || n > (UINT64_MAX >> shift)) return false;
  *value = uint64_t{n} << shift;
  return true;
}

// Reads an option's value within [low, high]; says why not and returns false.
bool ReadValue(const Reader& from, const char* option, const char* text, bool size, uint64_t low, uint64_t high,
               uint64_t* value) {
  if (!ReadNumber(text, size, value)) {
    from.Refuse(option,
                "'" + std::string(text) + (size ? "' is not a size (a number, with K, M or G)" : "' is not a number"));
    return false;
  }
  if (*value < low || *value > high) {
    auto show = [size](uint64_t v) { return size ? SizeText(v) : std::to_string(v); };
    from.Refuse(option, std::string(text) + " is out of range (" + show(low) + " to " + show(high) + ")");
    return false;
  }
  return true;
}

// ORDER,PATHORDER: the highest orders a decoder takes.
bool ReadOrderLimit(const Reader& from, const char* text, OrderLimit* limit) {
  const char* comma = std::strchr(text, ',');
  uint64_t first = 0, second = 0;
  if (comma == nullptr) {
    from.Refuse("--order-limit", "'" + std::string(text) + "' is not ORDER,PATHORDER");
    return false;
  }
  const std::string head(text, comma);
  if (!ReadValue(from, "--order-limit", head.c_str(), false, 0, MaxOrderBound, &first) ||
      !ReadValue(from, "--order-limit", comma + 1, false, 0, MaxOrderBound, &second))
    return false;
  limit->MaxOrder1 = static_cast<uint32_t>(first);
  limit->MaxOrder2 = static_cast<uint32_t>(second);
  return true;
}

bool ReadCount(const Reader& from, const char* option, const char* text, uint32_t high, std::optional<uint32_t>* into) {
  uint64_t v;
  if (!ReadValue(from, option, text, false, 0, high, &v)) return false;
  *into = static_cast<uint32_t>(v);
  return true;
}

// Applies the level, then the named model options, to what compression writes.
void ApplyModel(const NamedModel& n, ConventionalOptions& o) {
  const Level& level = LevelSettings(n.Level);
  ModelSettings& m = o.Model;
  m.MaxOrder1 = n.Order.value_or(level.MaxOrder1);
  m.MaxOrder2 = n.PathOrder.value_or(level.MaxOrder2);
  m.sMaxOrder1 = n.Sparse.value_or(0);
  m.NoPathCompression = n.NoPathCompression || level.NoPathCompression;
  o.BlockSize = n.BlockSize.value_or(level.BlockSize);
  // One stream is the "/" interface's format, with its memory limit; the
  // block format gives each block's model a limit that follows the block size.
  m.MemLimitMb = n.MemLimitMb.value_or(o.SingleStream ? MaxMemLimitMb : DefaultBlockMemLimitMb(o.BlockSize));
}

// Reports an option that was not recognised or lacks its value or has one it
// does not take. getopt leaves optopt 0 for an unknown long name, and sets it
// to the option's code otherwise; a long option is wholly consumed, so that
// it is the argument before optind.
void RefuseOption(const Reader& from, int got, char** argv) {
  const char* previous = argv[optind - 1];
  bool isLong = optopt == 0 || optopt > 255 ||
                (std::strchr(ShortOptions + 1, optopt) != nullptr && std::strncmp(previous, "--", 2) == 0);
  char letter[3] = {'-', static_cast<char>(optopt), '\0'};
  const char* reason = got == ':' ? "needs a value" : isLong && optopt != 0 ? "takes no value" : "unknown option";
  from.Refuse(isLong ? previous : letter, reason);
}

// OFFSET or OFFSET:LENGTH, both sizes.
bool ReadRange(const Reader& from, const char* text, ByteRange* range) {
  std::string offset = text;
  size_t colon = offset.find(':');
  ByteRange r;
  bool read = ReadNumber(offset.substr(0, colon).c_str(), true, &r.Offset);
  if (read && colon != std::string::npos) {
    r.ToEnd = false;
    read = ReadNumber(offset.substr(colon + 1).c_str(), true, &r.Length) && r.Length <= UINT64_MAX - r.Offset;
  }
  if (!read) {
    from.Refuse("--range", "'" + offset + "' is not OFFSET or OFFSET:LENGTH (sizes)");
    return false;
  }
  *range = r;
  return true;
}

// The words of VORL_OPT, split at blanks, as an argument vector after the
// program's name.
std::vector<std::string> EnvironmentWords(const char* program) {
  std::vector<std::string> words = {program};
  const char* text = std::getenv("VORL_OPT");
  if (text == nullptr) return words;
  std::string word;
  for (const char* c = text;; c++) {
    if (*c == '\0' || std::isspace(static_cast<unsigned char>(*c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

}  // namespace

bool UsesConventionalInterface(int argc, char** argv) {
  if (argc < 1) return false;
  const char* name = BaseName(argv[0]);
  if (std::strcmp(name, "unvorl") == 0 || std::strcmp(name, "vorlcat") == 0) return true;
  if (argc < 2) return false;
  const char* first = argv[1];
  return first[0] == '-' && first[1] != '\0' && std::strcmp(first, "--") != 0;
}

namespace {

// What the options read so far make of the session, besides `o` itself.
struct ReadState {
  NamedModel Named;
  bool OutputGiven = false;
};

// Reads the options of argv[1..argc) into `o`, from the start of getopt's
// scan; the words that are not options are left from optind on.
ParseEnd ReadOptions(const Reader& from, int argc, char** argv, ConventionalOptions& o, ReadState& state) {
  NamedModel& named = state.Named;
  optind = 0;  // a new scan, also of a new vector
  opterr = 0;
  for (;;) {
    int got = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
    if (got == -1) break;
    uint64_t v = 0;
    switch (got) {
      case 'z':
        o.Mode = Operation::Compress;
        break;
      case 'd':
        o.Mode = Operation::Decompress;
        break;
      case 't':
        o.Mode = Operation::Test;
        break;
      case 'l':
        o.Mode = Operation::List;
        break;
      case 'c':
        o.ToStandardOutput = true;
        break;
      case 'o':
        o.OutputName = optarg;
        state.OutputGiven = true;
        break;
      case 'k':
        o.RemoveInput = false;
        break;
      case RemoveOption:
        o.RemoveInput = true;
        break;
      case 'f':
        o.Force = true;
        break;
      case 'r':
        o.Recursive = true;
        break;
      case 'q':
        o.Quiet = true;
        o.Verbose = false;
        break;
      case 'v':
        o.Verbose = true;
        o.Quiet = false;
        break;
      case 'T':
        if (!ReadValue(from, "--threads", optarg, false, 0, MaxThreads, &v)) return ParseEnd::Refused;
        o.Threads = static_cast<uint32_t>(v);
        break;
      case 'M':
        if (!ReadValue(from, "--memory", optarg, true, 0, UINT64_MAX, &v)) return ParseEnd::Refused;
        o.Budget = v;
        break;
      case BlockSizeOption:
        if (!ReadValue(from, "--block-size", optarg, true, MinBlockSize, MaxBlockSize, &v)) return ParseEnd::Refused;
        named.BlockSize = static_cast<uint32_t>(v);
        break;
      case SingleStreamOption:
        o.SingleStream = true;
        break;
      case WindowOption:
        if (!ReadValue(from, "--window", optarg, true, 0, MaxWindow, &v)) return ParseEnd::Refused;
        o.Window = v;
        break;
      case NoRepeatsOption:
        o.Window = 0;
        break;
      case OrderOption:
        if (!ReadCount(from, "--order", optarg, MaxOrderBound, &named.Order)) return ParseEnd::Refused;
        break;
      case PathOrderOption:
        if (!ReadCount(from, "--max-path-order", optarg, MaxOrderBound, &named.PathOrder)) return ParseEnd::Refused;
        break;
      case SparseOption:
        if (!ReadCount(from, "--sparse", optarg, MAX_sMaxOrder1, &named.Sparse)) return ParseEnd::Refused;
        break;
      case NoPathCompressionOption:
        named.NoPathCompression = true;
        break;
      case ModelMemoryOption:
        if (!ReadValue(from, "--model-memory", optarg, true, MinMemLimitMb * MiB, MaxMemLimitMb * MiB, &v))
          return ParseEnd::Refused;
        named.MemLimitMb = static_cast<uint32_t>(v / MiB);
        break;
      case OrderLimitOption:
        if (!ReadOrderLimit(from, optarg, &o.Limit)) return ParseEnd::Refused;
        break;
      case RangeOption:
        if (!ReadRange(from, optarg, &o.Range)) return ParseEnd::Refused;
        o.RangeGiven = true;
        break;
      case RobotOption:
        o.Robot = true;
        break;
      case FilterOption:
        if (!FilterChoiceNamed(optarg, &o.Filter)) {
          from.Refuse("--filter", "'" + std::string(optarg) + "' is not auto, none, x86 or arm64");
          return ParseEnd::Refused;
        }
        break;
      case 'h':
        return ParseEnd::Help;
      case 'V':
        return ParseEnd::Version;
      case ':':
      case '?':
        RefuseOption(from, got, argv);
        return ParseEnd::Refused;
      default:  // a level, -1 to -9
        named.Level = got - '0';
        break;
    }
  }
  return ParseEnd::Run;
}

}  // namespace

ParseEnd ParseConventionalLine(int argc, char** argv, ConventionalOptions& o) {
  const char* name = BaseName(argv[0]);
  if (std::strcmp(name, "unvorl") == 0) {
    o.Program = name;
    o.Mode = Operation::Decompress;
  }
  if (std::strcmp(name, "vorlcat") == 0) {
    o.Program = name;
    o.Mode = Operation::Decompress;
    o.ToStandardOutput = true;
  }
  ReadState state;
  // The environment's options first, so that the command line's win.
  std::vector<std::string> words = EnvironmentWords(argv[0]);
  std::vector<char*> environment;
  for (std::string& w : words) environment.push_back(w.data());
  environment.push_back(nullptr);
  const Reader fromEnvironment{o.Program, "VORL_OPT: "};
  ParseEnd end = ReadOptions(fromEnvironment, static_cast<int>(words.size()), environment.data(), o, state);
  if (end != ParseEnd::Run) return end;
  if (optind < static_cast<int>(words.size())) {
    fromEnvironment.Refuse(words[optind], "is not an option (VORL_OPT holds options only)");
    return ParseEnd::Refused;
  }
  const Reader fromCommandLine{o.Program, ""};
  end = ReadOptions(fromCommandLine, argc, argv, o, state);
  if (end != ParseEnd::Run) return end;
  for (int i = optind; i < argc; i++) o.Files.emplace_back(argv[i]);
  auto refuse = [&fromCommandLine](const char* option, const char* reason) {
    fromCommandLine.Refuse(option, reason);
    return ParseEnd::Refused;
  };
  if (state.OutputGiven && o.OutputName.empty()) return refuse("-o", "needs a file name");
  if (state.OutputGiven && o.ToStandardOutput) return refuse("-o", "cannot be given with -c");
  if (state.OutputGiven && o.Files.size() > 1) return refuse("-o", "takes one input file only");
  if (o.RangeGiven && o.Mode != Operation::Decompress) return refuse("--range", "is for decompression (-d)");
  if (o.RangeGiven && !o.ToStandardOutput && !state.OutputGiven)
    return refuse("--range", "needs -c or -o: a part of a file is not restored under its name");
  ApplyModel(state.Named, o);
  return ParseEnd::Run;
}

void PrintConventionalVersion() { std::printf("vorl %s\n", vorl_version_string()); }

}  // namespace vorl
