// Packed bytes, sizes and terse statistics pinned by the reference list of an
// independent implementation of the same model, for the corpus files and the
// generated inputs under many option sets; each packed file must also decode
// to its input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

using namespace vorltest;

struct KnownAnswer {
  std::string Input, Options, Size, Sha256, Terse;
};

std::vector<KnownAnswer> LoadKnownAnswers() {
  std::vector<KnownAnswer> rows;
  std::string shared = SharedDir();
  if (shared.empty()) return {KnownAnswer{}};  // one row that skips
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

void PrintTo(const KnownAnswer& k, std::ostream* os) { *os << k.Input << " " << k.Options; }

class KnownAnswers : public testing::TestWithParam<KnownAnswer> {};

TEST_P(KnownAnswers, PackedBytesTerseLineAndRoundTrip) {
  REQUIRE_SHARED();
  const KnownAnswer& k = GetParam();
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

std::string RowName(const testing::TestParamInfo<KnownAnswer>& info) {
  std::string name = info.param.Input + "_" + (info.param.Options == "-" ? "defaults" : info.param.Options);
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.empty() ? "absent" : name;
}

INSTANTIATE_TEST_SUITE_P(Reference, KnownAnswers, testing::ValuesIn(LoadKnownAnswers()), RowName);

}  // namespace
