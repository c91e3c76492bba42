// Console output of whole runs: complete reference transcripts, the progress
// line's rhythm and the terse statistics line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vorltest;

// The copy keeps its name, so a run in `dir` can give it as a bare argument, just as it appears in
// the transcripts.
void CopyInto(const std::string& dir, const std::string& from, const std::string& name) {
  WriteFile(dir + "/" + name, ReadFile(from + "/" + name));
}

// The transcripts were made in one directory, in this order: the decoding runs
// read the packed files the encoding runs wrote.
TEST(Console, MatchesReferenceTranscripts) {
  REQUIRE_SHARED();
  std::string generated = GeneratedInputsDir();
  if (generated.empty()) GTEST_SKIP() << "python3 is needed to generate the reference inputs";
  ScratchDir dir;
  CopyInto(dir.Path, SharedDir() + "/corpus", "alice29.txt");
  for (const char* name : {"abracadabra", "empty", "one"}) CopyInto(dir.Path, generated, name);

  struct Transcript {
    const char* File;
    std::vector<std::string> Args;
  };
  const std::vector<Transcript> transcripts = {
      {"enc-abracadabra-o3-do8-st.txt", {"/o3", "/do8", "/st", "abracadabra", "abracadabra.v"}},
      {"enc-empty-st.txt", {"/st", "empty", "empty.v"}},
      {"enc-one.txt", {"one", "one.v"}},
      {"enc-alice29.txt", {"alice29.txt", "alice29.v"}},
      {"dec-alice29.txt", {"/decode", "alice29.v", "alice29.out"}},
      {"dec-abracadabra-st.txt", {"/decode", "/st", "/o5", "abracadabra.v", "ab.out"}},
  };
  for (const Transcript& t : transcripts) {
    SCOPED_TRACE(t.File);
    ToolResult r = RunTool(t.Args, dir.Path);
    // A wrong status does not end the loop: the output is still compared and the remaining
    // transcripts still run, each failure labelled with its file by the trace.
    EXPECT_EQ(r.Status, 0);
    // Elapsed times differ from run to run, so both sides are masked before the comparison; the
    // rest must match exactly.
    EXPECT_EQ(MaskTimes(r.Out), MaskTimes(ReadFile(SharedDir() + "/reference/console/" + t.File)));
  }
  // The transcripts hold only console text, so the restored bytes are checked separately.
  EXPECT_EQ(ReadFile(dir.Path + "/alice29.out"), ReadFile(dir.Path + "/alice29.txt"));
  // This file was packed with /o3 and /do8 but decoded with /o5, so the option given when decoding
  // must not change the restored bytes.
  EXPECT_EQ(ReadFile(dir.Path + "/ab.out"), ReadFile(dir.Path + "/abracadabra"));
}

// The dumps of a tiny run with sparse contexts, worked out by hand: after
// "abab" the one sparse context in use is the byte at distance 2 ('a', its
// nearest byte skipped), whose node has seen 'a' once.
TEST(Console, SparseDumpOfATinyInput) {
  ScratchDir dir;
  WriteFile(dir.Path + "/abab", "abab");
  ToolResult r = RunTool({"/so3", "/st", "abab", "abab.v"}, dir.Path);
  ASSERT_EQ(r.Status, 0);
  // One contiguous block, so the order of the dumps is checked too. Offsets count from 0: the last
  // b of the four bytes is at offs. 3.
  const std::string expected =
      "=== Printing final suffix tree ===\n"
      "\nb002 \n    a001\na002 \n    b002 \n        a001\n"
      "=== 4 nodes, including 0 path-compressed; 0 paths exceeding MaxOrder1.\n\n"
      "Active contexts after inserting b (offs. 3):\n"
      "                                 : K=2 T=4 O=1\t b0.50 a0.50\n"
      "b                                : K=1 T=1 O=0\t a1.00\n"
      "ab                               : K=1 T=1 O=0\t a1.00\n"
      "Sparse structs after inserting b (offs. 3):\n"
      "a*\t\t: K=1 T=1 O=0: a1.00\n"
      "=== 1 of 1 sListStruct structures in use.\n\n";
  EXPECT_NE(r.Out.find(expected), std::string::npos) << r.Out;
  // The expected text stops after the data buffer's size, 4 for the four input bytes; whatever
  // follows on that line is left unchecked.
  EXPECT_NE(r.Out.find("Memory used: 22.7Mb (suffix tree: 117, sparse suffix tree: 41, data buffer: 4, "),
            std::string::npos);
  EXPECT_NE(r.Out.find("Suffix tree: 4 nodes, including 3 deterministic.\n"), std::string::npos);
}

TEST(Console, ElapsedTimeLineHasMilliseconds) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", "abracadabra ");
  ToolResult r = RunTool({"in", "in.v"}, dir.Path);
  ASSERT_EQ(r.Status, 0);
  // The newline on each side makes this a whole line of its own, and exactly three digits must
  // follow the dot.
  EXPECT_TRUE(std::regex_search(r.Out, std::regex("\nElapsed time: [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} sec\\.\n")))
      << r.Out;
}

// The progress line is written each time 11957 more positions are done, when
// encoding and when decoding alike.
struct ProgressCase {
  const char* Input;
  int Lines;
};

class ProgressLines : public testing::TestWithParam<ProgressCase> {};

// Counts the matches by walking from the first one to the default-constructed iterator, which
// marks the end. The pattern needs a carriage return before the percentage, so a percentage
// printed elsewhere is not counted.
int CountProgress(const std::string& out) {
  static const std::regex line("\r[0-9]+\\.[0-9]% done\\. ");
  return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator()));
}

TEST_P(ProgressLines, OnePerStretchOf11957) {
  REQUIRE_SHARED();
  std::string generated = GeneratedInputsDir();
  if (generated.empty()) GTEST_SKIP() << "python3 is needed to generate the reference inputs";
  ScratchDir dir;
  CopyInto(dir.Path, generated, GetParam().Input);
  ToolResult enc = RunTool({GetParam().Input, "p.v"}, dir.Path);
  // Decoding needs the p.v written by this run, so a failure ends the test here.
  ASSERT_EQ(enc.Status, 0);
  EXPECT_EQ(CountProgress(enc.Out), GetParam().Lines);
  ToolResult dec = RunTool({"/decode", "p.v", "r"}, dir.Path);
  ASSERT_EQ(dec.Status, 0);
  EXPECT_EQ(CountProgress(dec.Out), GetParam().Lines);
}

// The first two inputs sit on either side of the first step. For the third, 16 * 11957 = 191312
// and 17 * 11957 = 203269, so 16 lines fit any count of positions from 191312 up to 203268. The
// input names also serve as test names, so they must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressLines,
                         testing::Values(ProgressCase{"p11956", 0}, ProgressCase{"p11957", 1},
                                         ProgressCase{"run200k", 16}),
                         [](const testing::TestParamInfo<ProgressCase>& i) { return std::string(i.param.Input); });

// The terse line with its elapsed-time field (the third) replaced by "-".
std::string MaskTerse(const std::string& line) {
  // a, b and c are the first three tabs. In "V\t100\t0.02\t30" they are at 1, 5 and 10, which
  // gives "V\t100\t-\t30". A missing tab is passed along as npos, since npos + 1 wraps to 0 and
  // would restart the search at the beginning. With fewer than three tabs the text comes back
  // unchanged, so unexpected output shows up whole in the failure.
  size_t a = line.find('\t');
  size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
  if (c == std::string::npos) return line;
  return line.substr(0, b + 1) + "-" + line.substr(c);
}

struct TerseCase {
  const char* Name;
  const char* Input;  // a generated input; empty: "abracadabra " written here
  std::vector<std::string> Options;
  // The whole expected output after masking: "-" as the third field, and the final newline
  // included.
  std::string Line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TerseCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const TerseCase& c, std::ostream* os) { *os << c.Name; }

class TerseLine : public testing::TestWithParam<TerseCase> {};

TEST_P(TerseLine, WholeLine) {
  const TerseCase& c = GetParam();
  ScratchDir dir;
  // Cases with an empty Input need neither the shared files nor python3, so they run even where
  // the others are skipped.
  if (*c.Input == '\0') {
    WriteFile(dir.Path + "/in", "abracadabra ");
  } else {
    REQUIRE_SHARED();
    std::string generated = GeneratedInputsDir();
    if (generated.empty()) GTEST_SKIP() << "python3 is needed to generate the reference inputs";
    WriteFile(dir.Path + "/in", ReadFile(generated + "/" + c.Input));
  }
  std::vector<std::string> args = c.Options;
  args.insert(args.end(), {"/ts", "in", "in.v"});
  ToolResult r = RunTool(args, dir.Path);
  ASSERT_EQ(r.Status, 0);
  // The comparison covers everything in r.Out, so any extra text around the terse line fails the
  // test.
  EXPECT_EQ(MaskTerse(r.Out), c.Line);
}

// ExtraArguments differs from Defaults only in the bracketed suffix, where /a0.5 appears as
// aa=0.5. With /npc the first field names so0 instead of a do value. A limit that was reached adds
// a last field of its own, after a further tab.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerseLine,
    testing::Values(
        TerseCase{
            "Defaults", "", {}, "Vorl5819/o32/do256\t23848124\t-\t30\tST=198,Nodes=5,fdST=14,fdNodes=0,ActualMO=3\n"},
        TerseCase{"NoPathCompression",
                  "",
                  {"/npc", "/o4"},
                  "Vorl5819/npc/o4/so0\t23814188\t-\t30\tST=324,Nodes=10,fdST=14,fdNodes=0,ActualMO=3\n"},
        TerseCase{"ExtraArguments",
                  "",
                  {"/a0.5", "/b2", "/c-1"},
                  "Vorl5819/o32/do256(aa=0.5,ab=2,ac=-1)\t23848124\t-\t30\t"
                  "ST=198,Nodes=5,fdST=14,fdNodes=0,ActualMO=3\n"},
        // A limit below the maximum is named only when it was reached.
        TerseCase{"LimitNotReached",
                  "",
                  {"/m100"},
                  "Vorl5819/o32/do256\t23848124\t-\t30\tST=198,Nodes=5,fdST=14,fdNodes=0,ActualMO=3\n"},
        TerseCase{
            "LimitReached",
            "random1m",
            {"/m30"},
            "Vorl5819/o32/do256\t31515824\t-\t1077332\tST=2070450,Nodes=36491,fdST=14,fdNodes=0,ActualMO=4\t/m30\n"}),
    [](const testing::TestParamInfo<TerseCase>& i) { return std::string(i.param.Name); });

}  // namespace
