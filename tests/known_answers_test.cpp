// Packed bytes, sizes and terse statistics pinned by the reference list of an
// independent implementation of the same model, for the corpus files and the
// generated inputs under many option sets; each packed file must also decode
// to its input.
//
// The rows are those of the reference list present when the tests run: they
// are registered as this program starts, from the directory SharedDir() finds
// then, so that ctest, which lists them on each run (known_answers.cmake),
// runs one test per row of the data it has. Without the data there is one
// test, which skips, or fails when VORL_SHARED_DIR names the directory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "test_support.h"

namespace {

using namespace vorltest;

struct KnownAnswer {
  std::string Input, Options, Size, Sha256, Terse;
};

std::vector<KnownAnswer> LoadKnownAnswers(const std::string& shared) {
  std::vector<KnownAnswer> rows;
  std::ifstream f(shared + "/reference/known-answers.tsv");
  std::string line;
  std::getline(f, line);  // heading
  while (std::getline(f, line)) {
    KnownAnswer k;
    std::istringstream s(line);
    std::getline(s, k.Input, '\t');
    std::getline(s, k.Options, '\t');
    std::getline(s, k.Size, '\t');
    std::getline(s, k.Sha256, '\t');
    std::getline(s, k.Terse);
    rows.push_back(k);
  }
  return rows;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream s(text);
  for (std::string w; s >> w;) words.push_back(w);
  return words;
}

// Replaces the elapsed-time field (the third) of a terse line.
std::string MaskTerse(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  size_t a = line.find('\t');
  size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
  if (c == std::string::npos) return line;
  return line.substr(0, b + 1) + "-" + line.substr(c);
}

class KnownAnswerRow : public testing::Test {
 public:
  explicit KnownAnswerRow(KnownAnswer k) : Row(std::move(k)) {}
  void TestBody() override;

 private:
  KnownAnswer Row;
};

void KnownAnswerRow::TestBody() {
  const KnownAnswer& k = Row;
  std::string inputs = FileExists(SharedDir() + "/corpus/" + k.Input) ? SharedDir() + "/corpus" : GeneratedInputsDir();
  if (inputs.empty()) GTEST_SKIP() << "python3 is needed to generate the reference inputs";
  std::string dir = MakeTempDir();
  std::string packed = dir + "/packed", restored = dir + "/restored";

  std::vector<std::string> args = k.Options == "-" ? std::vector<std::string>{} : Words(k.Options);
  args.push_back("/ts");
  args.push_back(k.Input);
  args.push_back(packed);
  ToolResult enc = RunTool(args, inputs);
  ASSERT_EQ(enc.Status, 0) << enc.Out;
  std::string bytes = ReadFile(packed);
  EXPECT_EQ(std::to_string(bytes.size()), k.Size);
  EXPECT_EQ(Sha256Hex(bytes), k.Sha256);
  EXPECT_EQ(MaskTerse(enc.Out), k.Terse);

  ToolResult dec = RunTool({"/decode", "/ts", "--", packed, restored});
  ASSERT_EQ(dec.Status, 0) << dec.Out;
  // The tree update runs on both sides: in a full memory the decoder marks the
  // same cut paths as the encoder, and prints nothing else.
  EXPECT_EQ(dec.Out, k.Terse.substr(0, k.Terse.find_first_not_of('*')));
  EXPECT_TRUE(ReadFile(restored) == ReadFile(inputs + "/" + k.Input)) << "decoded bytes differ from the input";
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The stand-in for the rows when the reference list is absent.
class NoReferenceData : public testing::Test {
  void TestBody() override { REQUIRE_SHARED(); }
};

std::string RowName(const KnownAnswer& k) {
  std::string name = k.Input + "_" + (k.Options == "-" ? "defaults" : k.Options);
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

const bool kRegistered = [] {
  const std::string shared = SharedDir();
  if (shared.empty()) {
    testing::RegisterTest("KnownAnswers", "Reference", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new NoReferenceData; });
    return true;
  }
  for (const KnownAnswer& k : LoadKnownAnswers(shared))
    testing::RegisterTest("KnownAnswers", RowName(k).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [k]() -> testing::Test* { return new KnownAnswerRow(k); });
  return true;
}();

}  // namespace
