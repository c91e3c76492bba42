// The tool in pipelines: "-" for standard input and output, inputs whose size
// cannot be found by seeking (pipes, FIFOs, /dev/stdin, /proc), the console on
// standard error while standard output carries the data, and the installed tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorl.h"

namespace {

using namespace vorltest;

const std::string kBanner = "\nVorl v0.5819 file compressor (2005)\n\n";
const std::string kEncEcho =
    "MaxOrder1=32. MaxOrder2=256. Path compression. No fixedly distant contexts. MemLimit=2047Mb. ";
const std::string kDecEcho =
    "MaxOrder1=32. MaxOrder2=256. Fixedly distant contexts MaxOrder=0. Path compression. MemLimit=2047Mb. ";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

const std::string& Vorl() {
  static const std::string v = Quote(VORL_BINARY);
  return v;
}

// Runs a command line with sh -c in `dir`; its exit status, or -1.
int Shell(const std::string& dir, const std::string& command) {
  int status = std::system(("cd " + Quote(dir) + " && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text that is neither trivial nor slow to code: numbered lines of a few words.
std::string MakeText(size_t size) {
  static const char* words[] = {"abra", "cad", "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog"};
  std::string text;
  for (uint32_t line = 0; text.size() < size; line++) {
    text += std::to_string(line * 7919 % 1000) + ":";
    for (uint32_t w = 0; w < 1 + line % 6; w++) text += std::string(" ") + words[(line * 31 + w * 7) % 10];
    text += "\n";
  }
  text.resize(size);
  return text;
}

// MaskTimes, and the milliseconds field of the terse line.
std::string MaskAllTimes(const std::string& console) {
  std::string out = MaskTimes(console);
  for (size_t at = out.find("Vorl5819"); at != std::string::npos; at = out.find("Vorl5819", at + 1)) {
    size_t first = out.find('\t', at), second = out.find('\t', first + 1), third = out.find('\t', second + 1);
    if (third == std::string::npos) break;
    out.replace(second + 1, third - second - 1, "ms");
  }
  return out;
}

// ---------------------------------------------------------------------------
// Round trips through pipes, and the packed bytes of a pipe against a file's.

struct PipeCase {
  std::string File;     // a corpus file, or one of the inputs written by the test
  std::string Options;  // as typed in a shell
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.File << " " << c.Options; }

class PipeRoundTrip : public testing::TestWithParam<PipeCase> {};

TEST_P(PipeRoundTrip, SameBytesAsFromTheFile) {
  const PipeCase& c = GetParam();
  ScratchDir dir;
  std::string f = dir.Path + "/f";
  if (c.File == "empty" || c.File == "one" || c.File == "two-pieces") {
    WriteFile(f, c.File == "empty" ? "" : c.File == "one" ? "x" : MakeText(2 << 20));
  } else {
    REQUIRE_SHARED();
    WriteFile(f, ReadFile(SharedDir() + "/corpus/" + c.File));
  }
  const std::string v = Vorl() + " " + c.Options + " ";
  ASSERT_EQ(Shell(dir.Path, v + "f ref.v >/dev/null"), 0);
  EXPECT_EQ(Shell(dir.Path, "cat f | " + v + "- - >pipe.v 2>/dev/null"), 0);
  EXPECT_EQ(Shell(dir.Path, v + "- - <f >redirected.v 2>/dev/null"), 0);
  std::string ref = ReadFile(dir.Path + "/ref.v");
  EXPECT_EQ(ReadFile(dir.Path + "/pipe.v"), ref);
  EXPECT_EQ(ReadFile(dir.Path + "/redirected.v"), ref);
  EXPECT_EQ(Shell(dir.Path, "cat f | " + v + "- - 2>/dev/null | " + Vorl() + " /decode - - 2>/dev/null | cmp -s - f"),
            0);
  EXPECT_EQ(Shell(dir.Path, v + "- - <f 2>/dev/null | " + Vorl() + " /decode -- - - 2>/dev/null | cmp -s - f"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeRoundTrip,
                         testing::Values(PipeCase{"empty", ""}, PipeCase{"one", "/ts"},
                                         PipeCase{"two-pieces", "/o4 /do16"},  // exactly two read pieces
                                         PipeCase{"html", ""}, PipeCase{"geo.protodata", "/o3 /do8"},
                                         PipeCase{"fireworks.jpeg", "/npc /o8"},
                                         PipeCase{"kppkn.gtb", "/so8 /o4 /m64"}));

// ---------------------------------------------------------------------------
// Named inputs that cannot be measured by seeking give the packed file of a
// regular file with the same bytes.

TEST(NamedInputs, DevStdinFifoAndPartlyReadStandardInput) {
  ScratchDir dir;
  WriteFile(dir.Path + "/f", MakeText(40000));
  WriteFile(dir.Path + "/tail", MakeText(40000).substr(100));
  ASSERT_EQ(Shell(dir.Path, Vorl() + " f ref.v >/dev/null && " + Vorl() + " tail tail.v >/dev/null"), 0);
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"stdin-file.v", Vorl() + " -- /dev/stdin stdin-file.v <f"},
      {"stdin-pipe.v", "cat f | " + Vorl() + " -- /dev/stdin stdin-pipe.v"},
      {"fifo.v", "mkfifo q && { cat f >q & " + Vorl() + " q fifo.v; }"},
  };
  std::string ref = ReadFile(dir.Path + "/ref.v");
  for (const auto& [name, command] : runs) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Shell(dir.Path, command + " >/dev/null"), 0);
    EXPECT_EQ(ReadFile(dir.Path + "/" + name), ref);
  }
  // Standard input is read from where it stands, as a pipe would be.
  EXPECT_EQ(Shell(dir.Path, "{ dd bs=100 count=1 of=/dev/null 2>/dev/null; " + Vorl() + " - rest.v >/dev/null; } <f"),
            0);
  EXPECT_EQ(ReadFile(dir.Path + "/rest.v"), ReadFile(dir.Path + "/tail.v"));
}

// /proc files report a size of 0; the whole run, memory report included, is
// that of a copy of the file.
TEST(NamedInputs, ProcFileCodesLikeItsCopy) {
  if (!FileExists("/proc/version")) GTEST_SKIP() << "no /proc/version";
  ScratchDir dir;
  ASSERT_EQ(Shell(dir.Path, "cat /proc/version >copy"), 0);
  ToolResult proc = RunTool({"--", "/proc/version", "proc.v"}, dir.Path);
  ToolResult copy = RunTool({"copy", "copy.v"}, dir.Path);
  ASSERT_EQ(proc.Status, 0);
  ASSERT_FALSE(ReadFile(dir.Path + "/copy").empty());
  EXPECT_EQ(ReadFile(dir.Path + "/proc.v"), ReadFile(dir.Path + "/copy.v"));
  EXPECT_EQ(MaskTimes(Replace(proc.Out, "/proc/version into proc.v", "copy into copy.v")), MaskTimes(copy.Out));
}

// ---------------------------------------------------------------------------
// With the data on standard output, the console text is on standard error,
// exactly what a run with a named output prints on standard output.

struct ConsoleCase {
  std::vector<std::string> Options;
  size_t InputSize;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
  for (const std::string& o : c.Options) *os << o << " ";
  *os << c.InputSize << " bytes";
}

class ConsoleOnStandardError : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleOnStandardError, EncodingAndDecoding) {
  const ConsoleCase& c = GetParam();
  ScratchDir dir;
  const std::string input = MakeText(c.InputSize);
  WriteFile(dir.Path + "/in", input);
  // The options, after /decode when decoding (where /st, /ts and /a still count).
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin() + (args[0] == "/decode" ? 1 : 0), c.Options.begin(), c.Options.end());
    return args;
  };
  ToolResult normal = RunTool(with({"in", "out.v"}), dir.Path);
  ASSERT_EQ(normal.Status, 0);
  const std::string packed = ReadFile(dir.Path + "/out.v");
  const std::string console = MaskAllTimes(normal.Out);

  ToolResult named = RunTool(with({"in", "-"}), dir.Path);
  ToolResult piped = RunTool(with({"-"}), dir.Path, input);
  EXPECT_EQ(named.Status, 0);
  EXPECT_EQ(piped.Status, 0);
  EXPECT_EQ(named.Out, packed);
  EXPECT_EQ(piped.Out, packed);
  EXPECT_EQ(MaskAllTimes(named.Err), Replace(console, "in into out.v:", "in into -:"));
  EXPECT_EQ(MaskAllTimes(piped.Err), Replace(console, "in into out.v:", "- into -:"));

  ToolResult normalDec = RunTool(with({"/decode", "out.v", "back"}), dir.Path);
  ASSERT_EQ(normalDec.Status, 0);
  const std::string decConsole = MaskAllTimes(normalDec.Out);
  ToolResult namedDec = RunTool(with({"/decode", "out.v", "-"}), dir.Path);
  ToolResult pipedDec = RunTool(with({"/decode", "-"}), dir.Path, packed);
  EXPECT_EQ(namedDec.Status, 0);
  EXPECT_EQ(pipedDec.Status, 0);
  EXPECT_EQ(namedDec.Out, input);
  EXPECT_EQ(pipedDec.Out, input);
  EXPECT_EQ(MaskAllTimes(namedDec.Err), Replace(decConsole, "out.v into back:", "out.v into -:"));
  EXPECT_EQ(MaskAllTimes(pipedDec.Err), Replace(decConsole, "out.v into back:", "- into -:"));
  EXPECT_EQ(normal.Err + normalDec.Err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleOnStandardError,
                         testing::Values(ConsoleCase{{}, 30000},  // progress lines
                                         ConsoleCase{{"/ts"}, 30000}, ConsoleCase{{"/so4", "/a1.5"}, 15000},
                                         ConsoleCase{{"/st", "/o2", "/do4"}, 300}));

// ---------------------------------------------------------------------------
// Failures once the output is known to be standard output: the usual messages
// and statuses, on standard error. An unrecognised option ends the run before
// the names are read and is reported on standard output as always.

const std::string& SmallPacked() {
  static const std::string packed = [] {
    ScratchDir dir;
    WriteFile(dir.Path + "/in", "abracadabra abracadabra");
    RunTool({"/ts", "in", "in.v"}, dir.Path);
    return ReadFile(dir.Path + "/in.v");
  }();
  return packed;
}

TEST(StandardOutputErrors, MessagesOnStandardError) {
  std::string badMemLimit = SmallPacked();
  badMemLimit[5] = 5;
  badMemLimit[6] = 0;
  const std::string truncated = SmallPacked().substr(0, SmallPacked().size() - 3);
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    int Status;
    std::string Out, Err;
  };
  const std::vector<Case> cases = {
      {{"missing", "-"},
       "",
       254,
       "",
       kBanner + kEncEcho + "Encoding missing into -:\n\n\nSpecified input file cound not be opened.\n"},
      {{"/ts", "missing", "-"}, "", 254, "", "\nSpecified input file cound not be opened.\n"},
      {{"/decode", "missing", "-"}, "", 254, "", kBanner + "\nSpecified file cound not be opened.\n"},
      {{"/decode", "-"}, SmallPacked().substr(0, 10), 253, "", kBanner + "\nBad archive header: file is too short.\n"},
      {{"/decode", "-"},
       badMemLimit,
       253,
       "",
       kBanner + Replace(kDecEcho, "2047", "5") +
           "Decoding - into -:\n\n\nBad archive header: MemLimitMb is incorrect.\n"},
      {{"/x", "-"}, "", 255, "Unrecognized option /x\n", ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    ToolResult r = RunTool(c.Args, dir.Path, c.Input);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
  }
  // A truncated stream ends the decoding where it runs out: standard output
  // holds the bytes decoded before that and nothing else.
  ToolResult r = RunTool({"/decode", "-"}, dir.Path, truncated);
  EXPECT_EQ(r.Status, 246);
  EXPECT_EQ(r.Out, std::string("abracadabra abracadabra").substr(0, 9));
  EXPECT_EQ(r.Err, kBanner + kDecEcho + "Decoding - into -:\n\n\nWrong data: packed file is truncated.\n");
}

// "-" is never the same file as the other name; a file named "-" is "./-".
TEST(StandardOutputErrors, FileNamedDash) {
  ScratchDir dir;
  WriteFile(dir.Path + "/-", "dash");
  ToolResult enc = RunTool({"/ts", "./-"}, dir.Path);
  EXPECT_EQ(enc.Status, 0);
  EXPECT_EQ(enc.Err, "");
  ToolResult dec = RunTool({"/decode", "/ts", "./-.vorled", "./-.out"}, dir.Path);
  EXPECT_EQ(dec.Status, 0);
  EXPECT_EQ(ReadFile(dir.Path + "/-.out"), "dash");
  ToolResult same = RunTool({"/ts", "./-", "./-"}, dir.Path);
  EXPECT_EQ(same.Status, 254);
  EXPECT_EQ(same.Out, "\nOutput file is the same as the input file.\n");
  EXPECT_EQ(ReadFile(dir.Path + "/-"), "dash");
}

// ---------------------------------------------------------------------------
// cmake --install puts the tool and its manual page under the prefix, and the
// library with what applications need to find and link it.

bool HasCommand(const std::string& name) { return Shell("/", "command -v " + name + " >/dev/null 2>&1") == 0; }

TEST(Install, ToolManualMagicAndLicense) {
  if (!HasCommand("cmake")) GTEST_SKIP() << "cmake is not on the PATH";
  ScratchDir prefix;
  std::string build = std::filesystem::path(VORL_BINARY).parent_path().string();
  ASSERT_EQ(Shell("/", "cmake --install " + Quote(build) + " --prefix " + Quote(prefix.Path) + " >/dev/null"), 0);
  const std::string page = prefix.Path + "/share/man/man1/vorl.1";
  ASSERT_TRUE(FileExists(prefix.Path + "/bin/vorl"));
  ASSERT_TRUE(FileExists(page));
  EXPECT_EQ(Shell(prefix.Path, "bin/vorl --help >/dev/null"), 0);
  // The links decompress, and to standard output.
  WriteFile(prefix.Path + "/packme", "abracadabra");
  EXPECT_EQ(Shell(prefix.Path,
                  "bin/vorl -k packme && rm packme && bin/unvorl packme.vorled && "
                  "bin/vorlcat packme.vorled > out"),
            0);
  EXPECT_EQ(ReadFile(prefix.Path + "/packme"), "abracadabra");
  EXPECT_EQ(ReadFile(prefix.Path + "/out"), "abracadabra");
  EXPECT_TRUE(FileExists(prefix.Path + "/share/man/man1/unvorl.1"));
  EXPECT_EQ(ReadFile(prefix.Path + "/share/doc/vorl/LICENSE"), ReadFile(std::string(VORL_SOURCE_DIR) + "/LICENSE"));
  // file(1) knows the tool's packed files through the installed magic.
  ASSERT_TRUE(FileExists(prefix.Path + "/share/vorl/vorl.magic"));
  if (HasCommand("file")) {
    ASSERT_EQ(Shell(prefix.Path, "file -b -m share/vorl/vorl.magic packme.vorled >kind"), 0);
    EXPECT_EQ(ReadFile(prefix.Path + "/kind").rfind("vorl block-format packed data, version ", 0), 0u)
        << ReadFile(prefix.Path + "/kind");
  }
  // The completion offers the long options, and packed files to the links.
  const std::string completion = prefix.Path + "/share/bash-completion/completions/";
  ASSERT_TRUE(FileExists(completion + "vorl") && FileExists(completion + "unvorl"));
  if (HasCommand("bash")) {
    EXPECT_EQ(Shell(prefix.Path, "bash -c '. " + completion +
                                     "vorl && COMP_WORDS=(vorl --dec) COMP_CWORD=1 && _vorl && "
                                     "test \"${COMPREPLY[*]}\" = --decompress && COMP_WORDS=(unvorl pa) && _vorl && "
                                     "test \"${COMPREPLY[*]}\" = packme.vorled'"),
              0);
  }

  std::string render;
  if (HasCommand("mandoc")) {
    EXPECT_EQ(Shell(prefix.Path, "mandoc -T lint -W warning " + Quote(page) + " >lint 2>&1"), 0)
        << ReadFile(prefix.Path + "/lint");
    render = "mandoc -T ascii " + Quote(page);
  } else if (HasCommand("groff")) {
    EXPECT_EQ(Shell(prefix.Path, "groff -man -ww -z " + Quote(page) + " >lint 2>&1"), 0);
    EXPECT_EQ(ReadFile(prefix.Path + "/lint"), "");
    render = "groff -man -T ascii -P -c -P -b -P -u " + Quote(page);
  } else {
    GTEST_SKIP() << "neither mandoc nor groff can check the manual page";
  }
  ASSERT_EQ(Shell(prefix.Path, render + " >text 2>/dev/null"), 0);
  // Bold and underlined letters come as overstrikes: "c\bc", "_\bc".
  std::string text;
  for (char ch : ReadFile(prefix.Path + "/text")) {
    if (ch == '\b' && !text.empty())
      text.pop_back();
    else
      text.push_back(ch);
  }
  for (const char* word : {"/decode",
                           "/o",
                           "/do",
                           "/so",
                           "/m",
                           "/npc",
                           "/st",
                           "/ts",
                           "/a",
                           "--",
                           "./-",
                           ".vorled",
                           ".devorled",
                           "EXIT STATUS",
                           "255",
                           "254",
                           "253",
                           "246",
                           "EXAMPLES",
                           "unvorl",
                           "vorlcat",
                           "--decompress",
                           "--stdout",
                           "--rm",
                           "--force",
                           "--single-stream",
                           "--model-memory",
                           "--no-repeats",
                           "--recursive",
                           "-9"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(text.find(word), std::string::npos);
  }
}

// The applications in tests/consumer, built against the installed tree: with
// CMake's find_package from a project that enables C alone or C++ alone,
// linking the shared library or the archive, and with pkg-config, the archive
// through --static by a link that reads no link-time-optimisation objects, as
// another compiler's link would. Each must run its round trip, and those that
// link the archive must not need the shared library. The SONAME and the
// package's version check follow the 0.x rule: a new minor version is a new
// ABI.
TEST(Install, LibraryForApplications) {
  if (!HasCommand("cmake")) GTEST_SKIP() << "cmake is not on the PATH";
  ScratchDir prefix;
  std::string build = std::filesystem::path(VORL_BINARY).parent_path().string();
  ASSERT_EQ(Shell("/", "cmake --install " + Quote(build) + " --prefix " + Quote(prefix.Path) + " >/dev/null"), 0);
  const std::string lib = prefix.Path + "/" + VORL_INSTALL_LIBDIR;
  const std::string series = std::to_string(VORL_VERSION_MAJOR) + "." + std::to_string(VORL_VERSION_MINOR);
  const std::string soname = "libvorl.so." + (VORL_VERSION_MAJOR == 0 ? series : std::to_string(VORL_VERSION_MAJOR));
  for (const std::string& file :
       {prefix.Path + "/include/vorl.h", lib + "/" + soname, lib + "/libvorl.a", lib + "/pkgconfig/vorl.pc",
        lib + "/cmake/vorl/vorlConfig.cmake", lib + "/cmake/vorl/vorlConfigVersion.cmake",
        lib + "/cmake/vorl/vorlTargets.cmake", lib + "/cmake/vorl/FindxxHash.cmake"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(FileExists(file));
  }
  const bool has_readelf = HasCommand("readelf");
  if (has_readelf) {
    ASSERT_EQ(Shell(prefix.Path, "readelf -d " + Quote(lib + "/libvorl.so") + " >dynamic"), 0);
    EXPECT_NE(ReadFile(prefix.Path + "/dynamic").find("Library soname: [" + soname + "]"), std::string::npos)
        << ReadFile(prefix.Path + "/dynamic");
  }
  // The shared library exports the C interface and nothing else.
  if (HasCommand("nm")) {
    ASSERT_EQ(Shell(prefix.Path, "nm -D --defined-only --format=posix " + Quote(lib + "/" + soname) + " >symbols"), 0);
    std::istringstream symbols(ReadFile(prefix.Path + "/symbols"));
    int count = 0;
    for (std::string line; std::getline(symbols, line); count++) EXPECT_EQ(line.rfind("vorl_", 0), 0u) << line;
    EXPECT_GT(count, 0);
  }

  const std::string source = Quote(std::string(VORL_SOURCE_DIR) + "/tests/consumer");
  const std::string cc = Quote(VORL_C_COMPILER) + " " VORL_SANITIZER_LINK;
  const std::string log = prefix.Path + "/log";
  auto with_cmake = [&](const std::string& dir, const std::string& language, const std::string& library,
                        const std::string& wants) {
    return "cmake -S " + source + " -B " + dir + " -DCMAKE_PREFIX_PATH=" + Quote(prefix.Path) +
           (language == "C" ? " -DCMAKE_C_COMPILER=" + Quote(VORL_C_COMPILER) : "") +
           " -DCONSUMER_LANGUAGE=" + language + " -DCONSUMER_LIBRARY=" + library + " -DCONSUMER_WANTS=" + wants +
           " '-DCMAKE_EXE_LINKER_FLAGS=" VORL_SANITIZER_LINK "' >>log 2>&1 && cmake --build " + dir + " >>log 2>&1";
  };
  const bool has_pkg_config = HasCommand("pkg-config");
  const std::string pc = "PKG_CONFIG_PATH=" + Quote(lib + "/pkgconfig") + " pkg-config ";
  const std::string plain = std::string(VORL_C_COMPILER_ID) == "GNU" ? " -fno-use-linker-plugin" : "";
  struct Consumer {
    std::string Name;
    bool Static, PkgConfig;
    std::string Build;  // makes Name/consumer
  };
  const Consumer consumers[] = {
      {"c-shared", false, false, with_cmake("c-shared", "C", "vorl::vorl", series)},
      {"c-static", true, false, with_cmake("c-static", "C", "vorl::vorl_static", series)},
      {"cxx-static", true, false, with_cmake("cxx-static", "CXX", "vorl::vorl_static", series)},
      {"pc-shared", false, true,
       "mkdir pc-shared && " + cc + " -std=c99 " + source + "/main.c $(" + pc +
           "--cflags --libs vorl) -o pc-shared/consumer >>log 2>&1"},
      // -lvorl would take the shared library, which lies beside the archive.
      {"pc-static", true, true,
       "mkdir pc-static && " + cc + plain + " -std=c99 " + source + "/main.c $(" + pc + "--cflags vorl) $(" + pc +
           "--static --libs vorl | sed 's/-lvorl\\b/-l:libvorl.a/') -o pc-static/consumer >>log 2>&1"},
  };
  for (const Consumer& consumer : consumers) {
    SCOPED_TRACE(consumer.Name);
    if (consumer.PkgConfig && !has_pkg_config) continue;
    WriteFile(log, "");
    const std::string program = consumer.Name + "/consumer";
    ASSERT_EQ(Shell(prefix.Path, consumer.Build), 0) << ReadFile(log);
    EXPECT_EQ(Shell(prefix.Path, "LD_LIBRARY_PATH=" + Quote(lib) + " " + program + " >>log 2>&1"), 0) << ReadFile(log);
    if (consumer.Static && has_readelf) {
      EXPECT_NE(Shell(prefix.Path, "readelf -d " + program + " | grep -q libvorl"), 0) << "needs libvorl.so";
    }
  }

  // A request for the previous minor version refuses this one.
  if (VORL_VERSION_MAJOR == 0 && VORL_VERSION_MINOR > 0) {
    WriteFile(log, "");
    const std::string previous = "0." + std::to_string(VORL_VERSION_MINOR - 1);
    EXPECT_NE(Shell(prefix.Path, with_cmake("too-new", "C", "vorl::vorl", previous)), 0);
    // Found, and turned down for its version.
    EXPECT_NE(ReadFile(log).find("vorlConfig.cmake, version: " + series + "." + std::to_string(VORL_VERSION_PATCH)),
              std::string::npos)
        << ReadFile(log);
  }
  if (!has_pkg_config) GTEST_SKIP() << "pkg-config is not on the PATH";
}

}  // namespace
