// Command line of the built tool: usage, option parsing and the settings echo,
// output naming, file errors and the checks of a packed file's header, each
// pinned by its exact standard output and exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vorltest;

// Shared by the expected outputs of runs that neither print the usage text, stop at an
// unrecognised option, nor run under /ts. TerseOptionsOnly expects "(NO FILENAME)." alone, while
// OptionsOnly expects this text before the same message.
const std::string kBanner = "\nVorl v0.5819 file compressor (2005)\n\n";

// NoArguments compares this whole text byte for byte, so any change to the tool's help wording or
// spacing has to be repeated here. It spells out the banner lines instead of joining kBanner.
const std::string kUsage =
    "\nVorl v0.5819 file compressor (2005)\n"
    "\n"
    "Encoding: vorl [options] infile [outfile]\n"
    "\n"
    " /o#  - sets max order to # (0..65536)\n"
    " /do# - sets max deterministic order to # (0..65536)\n"
    "        (used with path compression only)\n"
    " /so# - sets max order for fixed distance contexts to # (2..32)\n"
    "        /so0 turns them off (default)\n"
    " /m#  - sets memory limit to # Mb (12..2047)\n"
    " /npc - no path compression\n"
    " /ts  - terse statistics (parameters, memory, time, output size)\n"
    "\n"
    "Decoding: vorl /decode packedfile [originalfile]\n";

// Just the first line of the conventional help. The two cases that use it set Prefix, so the text
// after it can change without touching this test.
const std::string kConventionalHelp = "Usage: vorl [OPTION]... [FILE]...\n";

// The echo of the default settings, up to the naming piece.
const std::string kEncEcho =
    "MaxOrder1=32. MaxOrder2=256. Path compression. No fixedly distant contexts. MemLimit=2047Mb. ";
// Decoding echoes the fixed-distance order as a plain number and ahead of path compression, so
// this can't be shared with kEncEcho. Both end in a space because another piece follows on the
// same line.
const std::string kDecEcho =
    "MaxOrder1=32. MaxOrder2=256. Fixedly distant contexts MaxOrder=0. Path compression. MemLimit=2047Mb. ";
// The final space belongs to the data: restored files are compared with all 12 bytes.
const std::string kInput = "abracadabra ";

// Packed forms of kInput made once by the tool itself: defaults, and /o3 /do8 /m40.
struct PackedInputs {
  // The header of Small records orders 3 and 8 and a 40 Mb limit. DecodeIgnoresModelOptions passes
  // other values on the command line and expects these in the echo.
  std::string Default, Small;
};

// The first call runs the tool twice and later calls in the same process reuse the strings.
// Keeping the work inside a function delays it until a test needs it; a constant at namespace
// scope would start the tool even when tests are merely listed.
const PackedInputs& Packed() {
  static const PackedInputs packed = [] {
    ScratchDir dir;
    WriteFile(dir.Path + "/in", kInput);
    RunTool({"/ts", "in", "d.v"}, dir.Path);
    RunTool({"/ts", "/o3", "/do8", "/m40", "in", "s.v"}, dir.Path);
    // Both files are read into strings before dir goes out of scope, so the result does not depend
    // on the scratch directory lasting.
    return PackedInputs{ReadFile(dir.Path + "/d.v"), ReadFile(dir.Path + "/s.v")};
  }();
  return packed;
}

// Every case runs in a fresh directory holding in.txt, its packed forms p.v and
// p3.v, copies of p.v under the names the naming rules care about, and symbolic
// links lnk -> in.txt and plnk -> p.v.
void FillCaseDir(const std::string& dir) {
  WriteFile(dir + "/in.txt", kInput);
  // The copies cover the branches of output naming: a suffix to strip, the suffix in the wrong
  // case, no suffix, a name one character shorter than the suffix, and a name that is nothing but
  // the suffix, which strips to an empty output name.
  for (const char* name : {"p.v", "a.vorled", "a.VORLED", "x", "vorled", ".vorled"})
    WriteFile(dir + "/" + name, Packed().Default);
  WriteFile(dir + "/p3.v", Packed().Small);
  // The link targets are relative, so they resolve within the case directory wherever that lies.
  // ASSERT_EQ can return early, and GoogleTest therefore requires the enclosing function to return
  // void.
  ASSERT_EQ(symlink("in.txt", (dir + "/lnk").c_str()), 0);
  ASSERT_EQ(symlink("p.v", (dir + "/plnk").c_str()), 0);
}

// Rows are filled in by position. A case that sets Restores must therefore write out Prefix as
// well, as in the ending "", false, "r.out" of DecodeTerseIsSilent.
struct CliCase {
  const char* Name;
  std::vector<std::string> Args;  // "@" stands for the case directory
  // A POSIX parent sees only the low eight bits of an exit code, so these are values from 0 to
  // 255. A tool that ends with -2, for instance, shows up here as 254.
  int Status;
  std::string Out;            // standard output ("@" as above)
  // Set for runs whose later output is not pinned, such as statistics with a time in them.
  // Rejected runs leave it false, which also proves that nothing follows the message.
  bool Prefix = false;        // Out is only the beginning of standard output
  // The name is relative to the case directory. An empty string means there is no restored file to
  // compare.
  std::string Restores = "";  // a file that must end up holding in.txt's bytes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// It makes a failure show the case's name instead of a dump of the object's bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.Name; }

// Strings at namespace scope are built in order of definition within a file, so the pieces joined
// here must stay above this line, and this line above the tables that use it.
const std::string kEnc = kBanner + kEncEcho;
const std::string kEncOut = kEnc + "Encoding in.txt into out.v:\n\n";

const std::vector<CliCase> kCliCases = {
    // Usage and missing names.
    {"NoArguments", {}, 255, kUsage},
    // A first argument beginning with a dash is the conventional interface's:
    // --help prints its help, whatever follows.
    {"Help", {"--help"}, 0, kConventionalHelp, true},
    {"HelpWithMoreArguments", {"--help", "x"}, 0, kConventionalHelp, true},
    {"DecodeAlone", {"/decode"}, 255, kBanner + "(NO FILENAME).\n"},
    {"OptionsOnly", {"/o5", "/npc"}, 255, kBanner + "(NO FILENAME).\n"},
    {"TerseOptionsOnly", {"/ts", "--"}, 255, "(NO FILENAME).\n"},

    // Settings echo of runs that go on to encode.
    {"Defaults", {"in.txt", "out.v"}, 0, kEncOut, true},
    {"Order0",
     {"/o0", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=0. MaxOrder2=0. Path compression. No fixedly distant contexts. MemLimit=2047Mb. "
               "Encoding in.txt into out.v:\n\n",
     true},
    {"MaxOrder2RaisedToMaxOrder1",
     {"/o40", "/do20", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=40. MaxOrder2=40 (MaxOrder2>=MaxOrder1). Path compression. No fixedly distant contexts. "
               "MemLimit=2047Mb. Encoding in.txt into out.v:\n\n",
     true},
    {"NoPathCompressionIgnoresDo",
     {"/npc", "/do100", "/o10", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=10. No path compression. No fixedly distant contexts. MemLimit=2047Mb. "
               "Encoding in.txt into out.v:\n\n",
     true},
    {"So1TurnsOffPathCompressionOnly",
     {"/so1", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=32. No path compression. No fixedly distant contexts. MemLimit=2047Mb. "
               "Encoding in.txt into out.v:\n\n",
     true},
    {"So8",
     {"/so8", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=32. No path compression. Fixedly distant contexts MaxOrder=8. MemLimit=2047Mb. "
               "Encoding in.txt into out.v:\n\n",
     true},
    {"MemoryLimitLowered", {"/m5000", "in.txt", "out.v"}, 0, kEncOut, true},
    {"MemoryLimitMinusOneIsHuge", {"/m-1", "in.txt", "out.v"}, 0, kEncOut, true},
    {"MemoryLimitBelowStaticArrays",
     {"/m22", "in.txt", "out.v"},
     254,
     kBanner + "MaxOrder1=32. MaxOrder2=256. Path compression. No fixedly distant contexts. MemLimit=22Mb. "
               "Encoding in.txt into out.v:\n\nSpecified memory limit is too small even for required static arrays.\n"},
    {"Order65536",
     {"/o65536", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=65536. MaxOrder2=65536 (MaxOrder2>=MaxOrder1). Path compression. "
               "No fixedly distant contexts. MemLimit=2047Mb. Encoding in.txt into out.v:\n\n",
     true},
    {"LaterOptionWins",
     {"/o5", "/o7", "/do9", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=7. MaxOrder2=9. Path compression. No fixedly distant contexts. MemLimit=2047Mb. "
               "Encoding in.txt into out.v:\n\n",
     true},
    {"UpperCaseNpc",
     {"/Npc", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=32. No path compression. No fixedly distant contexts. MemLimit=2047Mb. "
               "Encoding in.txt into out.v:\n\n",
     true},
    {"MixedCaseSt",
     {"/sT", "in.txt", "out.v"},
     0,
     kEnc + "PrintFinalSuffixTree=ON. Encoding in.txt into out.v:\n\n=== Printing final suffix tree ===\n",
     true},
    {"UpperCaseDo",
     {"/DO5", "in.txt", "out.v"},
     0,
     kBanner + "MaxOrder1=32. MaxOrder2=32 (MaxOrder2>=MaxOrder1). Path compression. No fixedly distant contexts. "
               "MemLimit=2047Mb. Encoding in.txt into out.v:\n\n",
     true},
    {"UpperCaseTs", {"/TS", "in.txt", "out.v"}, 0, "Vorl5819/o32/do256\t", true},
    {"TsWithTrailingLetters", {"/tsx", "in.txt", "out.v"}, 0, "Vorl5819/o32/do256\t", true},
    {"ExtraArguments",
     {"/a0.5", "/b2", "/c-1", "in.txt", "out.v"},
     0,
     kBanner + "*** Using additional arguments: aa=0.5, ab=2, ac=-1\n\n" + kEncEcho + "Encoding in.txt into out.v:\n\n",
     true},
    {"ExtraArgumentWithoutNumber",
     {"/aa0.5", "in.txt", "out.v"},
     0,
     kBanner + "*** Using additional arguments: aa=0, ab=0, ac=0\n\n" + kEncEcho,
     true},

    // Settings rejected.
    {"So33",
     {"/so33", "in.txt", "out.v"},
     255,
     kBanner + "MaxOrder1=32. No path compression. \nGiven max order for fixedly distant contexts is too high.\n"},
    {"MemoryLimitTooSmall",
     {"/m11", "in.txt", "out.v"},
     255,
     kBanner + "MaxOrder1=32. MaxOrder2=256. Path compression. No fixedly distant contexts. \n"
               "Memory limit is too small.\n"},
    {"Order65537", {"/o65537", "in.txt"}, 255, kBanner + "Given max order is out of bounds.\n"},
    {"OrderMinusOne", {"/o-1", "in.txt"}, 255, kBanner + "Given max order is out of bounds.\n"},
    {"Do65537", {"/do65537", "in.txt"}, 255, kBanner + "Given max order is out of bounds.\n"},
    {"DoCheckedEvenWithoutPathCompression",
     {"/npc", "/do70000", "in.txt"},
     255,
     kBanner + "Given max order is out of bounds.\n"},

    // Unrecognised options: nothing is printed before the message.
    {"UnknownD5", {"/d5", "in.txt"}, 255, "Unrecognized option /d5\n"},
    {"UnknownS5", {"/s5", "in.txt"}, 255, "Unrecognized option /s5\n"},
    {"UnknownT", {"/t", "in.txt"}, 255, "Unrecognized option /t\n"},
    {"UnknownSlash", {"/", "in.txt"}, 255, "Unrecognized option /\n"},
    {"UnknownX", {"/o5", "/x", "in.txt"}, 255, "Unrecognized option /x\n"},
    {"UnknownFilter", {"/k64", "/fsparc", "in.txt"}, 255, "Unrecognized option /fsparc\n"},
    {"DecodeWithTrailingLetters", {"/decodex", "p.v"}, 255, "Unrecognized option /decodex\n"},
    {"DecodeNotFirst", {"/o5", "/DECODE", "p.v"}, 255, "Unrecognized option /DECODE\n"},

    // Positional arguments.
    {"ThirdArgumentIgnored", {"in.txt", "out.v", "/o5"}, 0, kEncOut, true},
    {"OptionAfterInputIsOutputName",
     {"in.txt", "/o5-no-such-dir/x.v"},
     254,
     kEnc + "Encoding in.txt into /o5-no-such-dir/x.v:\n\n\nSpecified output file cound not be created.\n"},
    {"DashDashEndsOptionsEncoding", {"/ts", "--", "@/in.txt", "@/dd.v"}, 0, "Vorl5819/o32/do256\t", true},
    {"DashDashEndsOptionsDecoding", {"/decode", "/ts", "--", "@/p.v", "@/dd.out"}, 0, "", false, "dd.out"},

    // File errors.
    {"InputMissing",
     {"nosuch.txt"},
     254,
     kEnc + "Encoding nosuch.txt into nosuch.txt.vorled:\n\n\nSpecified input file cound not be opened.\n"},
    {"OutputNotCreatable",
     {"in.txt", "nodir/x.v"},
     254,
     kEnc + "Encoding in.txt into nodir/x.v:\n\n\nSpecified output file cound not be created.\n"},
    {"PackedMissing", {"/decode", "nosuch.v"}, 254, kBanner + "\nSpecified file cound not be opened.\n"},
    {"OriginalNotCreatable",
     {"/decode", "p.v", "nodir/x"},
     254,
     kBanner + kDecEcho + "Decoding p.v into nodir/x:\n\n\nSpecified original file cound not be created.\n"},
    {"PackedNamedOnlyDotVorled",
     {"/decode", ".vorled"},
     254,
     kBanner + kDecEcho + "Decoding .vorled into :\n\n\nSpecified original file cound not be created.\n"},
    {"EncodeOutputFull",
     {"in.txt", "/dev/full"},
     254,
     kEnc + "Encoding in.txt into /dev/full:\n\n\nSpecified output file could not be written.\n"},
    {"DecodeOutputFull",
     {"/decode", "p.v", "/dev/full"},
     254,
     kBanner + kDecEcho + "Decoding p.v into /dev/full:\n\n\nSpecified output file could not be written.\n"},

    // Output that is the input itself, by name, by another spelling or through a link.
    {"EncodeOntoItself",
     {"in.txt", "in.txt"},
     254,
     kEnc + "Encoding in.txt into in.txt:\n\n\nOutput file is the same as the input file.\n"},
    {"EncodeOntoItselfDotSlash",
     {"in.txt", "./in.txt"},
     254,
     kEnc + "Encoding in.txt into ./in.txt:\n\n\nOutput file is the same as the input file.\n"},
    {"EncodeOntoItselfAbsolute",
     {"--", "@/in.txt", "in.txt"},
     254,
     kEnc + "Encoding @/in.txt into in.txt:\n\n\nOutput file is the same as the input file.\n"},
    {"EncodeOntoLink",
     {"in.txt", "lnk"},
     254,
     kEnc + "Encoding in.txt into lnk:\n\n\nOutput file is the same as the input file.\n"},
    {"DecodeOntoItself",
     {"/decode", "p.v", "p.v"},
     254,
     kBanner + kDecEcho + "Decoding p.v into p.v:\n\n\nOutput file is the same as the input file.\n"},
    {"DecodeOntoItselfDotSlash",
     {"/decode", "p.v", "./p.v"},
     254,
     kBanner + kDecEcho + "Decoding p.v into ./p.v:\n\n\nOutput file is the same as the input file.\n"},
    {"DecodeOntoLink", {"/decode", "/ts", "plnk", "p.v"}, 254, "\nOutput file is the same as the input file.\n"},

    // Decoding takes its settings from the header; /ts silences a completed run.
    {"DecodeTerseIsSilent", {"/decode", "/ts", "p.v", "r.out"}, 0, "", false, "r.out"},
    {"DecodeUpperCase", {"/DECODE", "/TS", "p.v", "r.out"}, 0, "", false, "r.out"},
    {"DecodeIgnoresModelOptions",
     {"/decode", "/o5", "/m100", "/npc", "/so4", "p3.v", "r.out"},
     0,
     kBanner + "MaxOrder1=3. MaxOrder2=8. Fixedly distant contexts MaxOrder=0. Path compression. MemLimit=40Mb. "
               "Decoding p3.v into r.out:\n\n",
     true,
     "r.out"},
    {"DecodeExtraArguments",
     {"/decode", "/a1", "p.v", "r.out"},
     0,
     kBanner + "*** Using additional arguments: aa=1, ab=0, ac=0\n\n" + kDecEcho + "Decoding p.v into r.out:\n\n",
     true,
     "r.out"},
    {"DecodeSt",
     {"/decode", "/st", "p.v", "r.out"},
     0,
     kBanner + kDecEcho + "PrintFinalSuffixTree=ON. Decoding p.v into r.out:\n\n=== Printing final suffix tree ===\n",
     true,
     "r.out"},
};

// The fixture holds no state. Each case makes its own scratch directory in the test body, so cases
// can run in any order or alone.
class Cli : public testing::TestWithParam<CliCase> {};

TEST_P(Cli, OutputAndStatus) {
  const CliCase& c = GetParam();
  ScratchDir dir;
  FillCaseDir(dir.Path);
  std::vector<std::string> args;
  // The directory is known only at run time, so the table writes "@" for it. The expected output
  // gets the same replacement below, which lets an echoed absolute path such as "@/in.txt" match.
  for (const std::string& a : c.Args) args.push_back(Replace(a, "@", dir.Path));
  ToolResult r = RunTool(args, dir.Path, "", 60);
  // This is fatal and comes first, because the status and output of an unfinished run say nothing
  // about the case.
  ASSERT_FALSE(r.TimedOut);
  EXPECT_EQ(r.Status, c.Status);
  std::string want = Replace(c.Out, "@", dir.Path);
  // When the output is shorter than the wanted text, substr returns what there is. The comparison
  // then fails and shows both strings, so a cut-off echo can't pass as a prefix.
  EXPECT_EQ(c.Prefix ? r.Out.substr(0, want.size()) : r.Out, want);
  // The tool reports its errors on standard output, so standard error must stay empty even for
  // cases that fail.
  EXPECT_EQ(r.Err, "");
  if (!c.Restores.empty()) {
    EXPECT_EQ(ReadFile(dir.Path + "/" + c.Restores), kInput);
  }
  // No run, failed or not, may touch its input.
  EXPECT_EQ(ReadFile(dir.Path + "/in.txt"), kInput);
  // The expected bytes come from memory and not from another file in the directory, so damage done
  // through plnk or by decoding p.v onto itself would show here.
  EXPECT_EQ(ReadFile(dir.Path + "/p.v"), Packed().Default);
}

// GoogleTest requires the names returned here to be unique within the suite and made of letters,
// digits and underscores. The Name of a new row has to follow that.
INSTANTIATE_TEST_SUITE_P(Cases, Cli, testing::ValuesIn(kCliCases),
                         [](const testing::TestParamInfo<CliCase>& i) { return std::string(i.param.Name); });

// Without an output name: encoding appends ".vorled"; decoding strips a final
// ".vorled" (letter case significant) or else appends ".devorled".
struct NamingCase {
  const char* Name;
  std::vector<std::string> Args;
  // Searched for anywhere in the output. The closing colon and newline mark where the output name
  // ends: without them "into a" would also match "into a.vorled".
  std::string Echo;    // the naming piece of the echo
  // None of these names is created by FillCaseDir, so finding the file afterwards shows that this
  // run wrote it.
  std::string Output;  // the file written
  // Selects the content check: a decoded file must equal kInput, an encoded one is judged by its
  // size alone.
  bool Decodes;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.Name; }

class OutputNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, DerivedName) {
  const NamingCase& c = GetParam();
  ScratchDir dir;
  FillCaseDir(dir.Path);
  ToolResult r = RunTool(c.Args, dir.Path);
  // Fatal, with the tool's output attached, because a failed run leaves no file worth checking.
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find(c.Echo), std::string::npos) << r.Out;
  ASSERT_TRUE(FileExists(dir.Path + "/" + c.Output));
  if (c.Decodes) {
    EXPECT_EQ(ReadFile(dir.Path + "/" + c.Output), kInput);
  } else {
    // The header takes 4+1+2+4+4+2 = 17 bytes, so a larger file has coded bytes after it. The
    // packed bytes themselves are not pinned here.
    EXPECT_GT(ReadFile(dir.Path + "/" + c.Output).size(), 17u);
  }
}

// No row passes /ts, since a terse run would not print the echo being searched. In the first row
// the 7 characters of ".vorled" come off the 8 of "a.vorled" and leave "a"; "vorled" has only 6
// characters, so it cannot end in the suffix and gets ".devorled" appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNaming,
    testing::Values(
        NamingCase{"StripsVorled", {"/decode", "a.vorled"}, "Decoding a.vorled into a:\n", "a", true},
        NamingCase{"CaseSignificant",
                   {"/decode", "a.VORLED"},
                   "Decoding a.VORLED into a.VORLED.devorled:\n",
                   "a.VORLED.devorled",
                   true},
        NamingCase{"AppendsDevorled", {"/decode", "x"}, "Decoding x into x.devorled:\n", "x.devorled", true},
        NamingCase{"ShortNameNeverEndsInSuffix",
                   {"/decode", "vorled"},
                   "Decoding vorled into vorled.devorled:\n",
                   "vorled.devorled",
                   true},
        NamingCase{"EncodeAppendsVorled", {"in.txt"}, "Encoding in.txt into in.txt.vorled:\n", "in.txt.vorled", false},
        NamingCase{"EncodeAppendsEvenToVorled",
                   {"a.vorled"},
                   "Encoding a.vorled into a.vorled.vorled:\n",
                   "a.vorled.vorled",
                   false}),
    [](const testing::TestParamInfo<NamingCase>& i) { return std::string(i.param.Name); });

// A header: OriginalLength, NoPathCompression, MemLimitMb, MaxOrder1, MaxOrder2, sMaxOrder1.
std::string Header(uint32_t length, uint8_t npc, uint16_t mem, uint32_t o1, uint32_t o2, uint16_t so) {
  // The fields are packed without padding, at offsets 0, 4, 5, 7, 11 and 15. Writing them byte by
  // byte avoids the gaps and the byte order that copying a struct would bring in.
  std::string h;
  // Writes the low byte first whatever the host's byte order: 2047 in two bytes becomes 0xFF,
  // 0x07.
  auto put = [&h](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(length, 4);
  // The flag is inverted: 0 means path compression is on, 1 means it is off.
  put(npc, 1);
  put(mem, 2);
  put(o1, 4);
  put(o2, 4);
  put(so, 2);
  return h;
}

struct HeaderCase {
  const char* Name;
  // The complete contents of the file h, header and body together.
  std::string Packed;
  // Placed between /decode and the file names. /decode has to remain the first argument to be
  // recognised, as the DecodeNotFirst case shows.
  std::vector<std::string> Options;
  // In these cases an order above 65536 ends with 255, like an order refused on the command line.
  // The other header errors end with 253.
  int Status;
  // Compared in full, so the point where the echo stops also pins when a check runs. Bad orders
  // stop it before the path compression piece, while a bad memory limit is reported after the
  // "Decoding h into h.out" piece.
  std::string Out;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.Name; }

// These nine bytes make the file longer than its header, so the length check does not hide the
// check under test. The zeros come from the count constructor, because a string built from a
// literal would end at its first zero byte.
const std::string kBody = std::string("a") + std::string(8, '\0');
// No settings echo precedes this message, since an incomplete header has no full set of settings
// to show.
const std::string kTooShort = "\nBad archive header: file is too short.\n";

// Most rows spoil one field of an otherwise acceptable header, so that just one check can fire.
// MemLimitCheckedBeforeSparseCombination breaks two rules on purpose, a limit of 11 and sparse
// order 2 with path compression on, and expects the memory message, which fixes the order of those
// checks. SixteenBytes is one byte short of a whole header, the closest length that must be
// refused.
const std::vector<HeaderCase> kHeaderCases = {
    {"BothOrdersAboveLimit",
     Header(5, 0, 2047, 65537, 65537, 0) + kBody,
     {},
     255,
     kBanner + "MaxOrder1=65537. MaxOrder2=65537. Fixedly distant contexts MaxOrder=0. \n"
               "Bad archive header: MaxOrder is out of bounds.\n"},
    {"MaxOrder2AboveLimit",
     Header(5, 0, 2047, 4, 65537, 0) + kBody,
     {},
     255,
     kBanner + "MaxOrder1=4. MaxOrder2=65537. Fixedly distant contexts MaxOrder=0. \n"
               "Bad archive header: MaxOrder is out of bounds.\n"},
    {"MaxOrder2BelowMaxOrder1",
     Header(5, 0, 2047, 8, 4, 0) + kBody,
     {},
     253,
     kBanner + "MaxOrder1=8. MaxOrder2=4. Fixedly distant contexts MaxOrder=0. \n"
               "Bad archive header: MaxOrder2<MaxOrder1 (which is incorrect).\n"},
    {"SparseOrderAbove32",
     Header(5, 1, 2047, 8, 8, 33) + kBody,
     {},
     253,
     kBanner + "MaxOrder1=8. MaxOrder2=8. Fixedly distant contexts MaxOrder=33. \n"
               "Bad archive header: sMaxOrder1>MAX_sMaxOrder1.\n"},
    {"MemLimit11",
     Header(5, 0, 11, 8, 8, 0) + kBody,
     {},
     253,
     kBanner + "MaxOrder1=8. MaxOrder2=8. Fixedly distant contexts MaxOrder=0. Path compression. MemLimit=11Mb. "
               "Decoding h into h.out:\n\n\nBad archive header: MemLimitMb is incorrect.\n"},
    {"MemLimit2048",
     Header(5, 0, 2048, 8, 8, 0) + kBody,
     {"/st"},
     253,
     kBanner + "MaxOrder1=8. MaxOrder2=8. Fixedly distant contexts MaxOrder=0. Path compression. MemLimit=2048Mb. "
               "PrintFinalSuffixTree=ON. Decoding h into h.out:\n\n\nBad archive header: MemLimitMb is incorrect.\n"},
    {"SparseWithPathCompression",
     Header(5, 0, 2047, 8, 8, 2) + kBody,
     {},
     253,
     kBanner + "MaxOrder1=8. MaxOrder2=8. Fixedly distant contexts MaxOrder=2. Path compression. MemLimit=2047Mb. "
               "Decoding h into h.out:\n\n\nBad archive header: fixedly distant contexts need no path compression.\n"},
    {"MemLimitCheckedBeforeSparseCombination",
     Header(5, 0, 11, 8, 8, 2) + kBody,
     {},
     253,
     kBanner + "MaxOrder1=8. MaxOrder2=8. Fixedly distant contexts MaxOrder=2. Path compression. MemLimit=11Mb. "
               "Decoding h into h.out:\n\n\nBad archive header: MemLimitMb is incorrect.\n"},
    {"SixteenBytes", Header(5, 0, 2047, 8, 8, 0).substr(0, 16), {}, 253, kBanner + kTooShort},
    {"EmptyFile", "", {}, 253, kBanner + kTooShort},
    {"ShortFileTerse", Header(5, 0, 2047, 8, 8, 0).substr(0, 10), {"/ts"}, 253, kTooShort},
};

class HeaderChecks : public testing::TestWithParam<HeaderCase> {};

// Builds the file h from the case's bytes, decodes it with the case's options, and then checks
// status, exact output and the absence of h.out.
TEST_P(HeaderChecks, RejectedBeforeOutputIsCreated) {
  const HeaderCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir.Path + "/h", c.Packed);
  std::vector<std::string> args = {"/decode"};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  // The expected echoes contain these two names literally, so renaming them means editing the
  // table too.
  args.insert(args.end(), {"h", "h.out"});
  ToolResult r = RunTool(args, dir.Path, "", 60);
  EXPECT_EQ(r.Status, c.Status);
  EXPECT_EQ(r.Out, c.Out);
  // The directory is new, so a file found here could only come from this run. Some echoes already
  // say "into h.out" before the refusal, and even then the file must not have been created.
  EXPECT_FALSE(FileExists(dir.Path + "/h.out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderChecks, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.Name); });

}  // namespace
