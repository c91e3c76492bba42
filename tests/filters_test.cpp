// The branch filters: both transforms restore every input exactly (edge cases
// at the ends and at the wrap of the arithmetic, buffers made only of
// opcodes, inputs dense with opcodes at random) and touch nothing outside the
// buffer; their transformed bytes are pinned; and the detection chooses the
// machine's transform for real and made-up code and none for text, random
// bytes, zeros and code whose call operands are not yet linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blocks/placed_filter.h"
#include "filters/branch_filter.h"
#include "test_support.h"

using namespace vorl;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr BranchFilter Filters[] = {BranchFilter::None, BranchFilter::X86, BranchFilter::Arm64,
                                    BranchFilter::X86Placed};

Bytes Times(const Bytes& piece, size_t times) {
  Bytes b;
  for (size_t i = 0; i < times; ++i) b.insert(b.end(), piece.begin(), piece.end());
  return b;
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

void PutWord(Bytes& b, uint32_t w) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
}

// Applies and reverts `filter` on `input` inside a buffer with guard bytes on
// both sides: the guards must stay as they were and the input must come back.
void ExpectRoundTrip(BranchFilter filter, const Bytes& input, uint64_t origin) {
  constexpr size_t Guard = 16;
  Bytes buffer(Guard, 0xE8);
  buffer.insert(buffer.end(), input.begin(), input.end());
  buffer.insert(buffer.end(), Guard, 0x94);
  const Bytes before = buffer;
  ApplyFilter(filter, buffer.data() + Guard, input.size(), origin);
  ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + Guard, before.begin())) << "the guard before was written";
  ASSERT_TRUE(std::equal(buffer.end() - Guard, buffer.end(), before.end() - Guard)) << "the guard after was written";
  RevertFilter(filter, buffer.data() + Guard, input.size(), origin);
  ASSERT_EQ(buffer, before) << "not restored";
}

struct Case {
  std::string Name;
  Bytes Input;
};

std::vector<Case> EdgeCases() {
  std::vector<Case> cases = {{"empty", {}}};
  const Bytes nearCall = {0xE8, 0x10, 0x00, 0x00, 0x00};
  const Bytes call = {0x00, 0x00, 0x00, 0x94};  // BL +0
  for (size_t n = 1; n <= 7; ++n) {
    cases.push_back({"E8 only, " + std::to_string(n), Bytes(n, 0xE8)});
    cases.push_back({"a near call cut to " + std::to_string(n), Cut(Times(nearCall, 2), n)});
    cases.push_back({"a BL word cut to " + std::to_string(n), Cut(Times(call, 2), n)});
  }
  for (size_t at = 1; at <= 4; ++at) {
    // An opcode in one of the last four bytes, its operand bytes near.
    Bytes b(16, 0x00);
    b[b.size() - at] = 0xE8;
    cases.push_back({"an opcode " + std::to_string(at) + " from the end", b});
  }
  cases.push_back({"E8 only", Bytes(4099, 0xE8)});
  cases.push_back({"near calls back to back", Times(nearCall, 800)});
  cases.push_back({"calls of -1", Times({0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, 800)});
  cases.push_back({"calls of 0 overlapping", Times({0xE8, 0x00}, 2000)});
  cases.push_back({"calls at both ends of the near range",
                   Times({0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0xE8, 0x00, 0x00, 0x00, 0xFF}, 500)});
  cases.push_back({"BL words only", Times(call, 1024)});
  for (size_t tail = 1; tail <= 3; ++tail) {
    cases.push_back({"BL -1 words, " + std::to_string(tail) + " bytes over",
                     Cut(Times({0xFF, 0xFF, 0xFF, 0x97}, 1024), 4 * 1023 + tail)});
  }
  cases.push_back({"random", RandomBytes(64 * 1024, 7)});
  return cases;
}

// Origins at 0, unaligned, where the 32-bit, 25-bit and 26-bit sums wrap,
// and far beyond 32 bits.
constexpr uint64_t Origins[] = {0, 5, 0xFFFFFFF0u, 0x01FFFFFEu, 0x0FFFFFFCu, UINT64_MAX - 2, uint64_t{1} << 40};

TEST(BranchFilters, RoundTripEdgeCases) {
  for (const Case& c : EdgeCases()) {
    for (BranchFilter f : Filters) {
      for (uint64_t origin : Origins) {
        SCOPED_TRACE(c.Name + ", " + BranchFilterName(f) + ", origin " + std::to_string(origin));
        ExpectRoundTrip(f, c.Input, origin);
      }
    }
  }
}

// Buffers dense with opcodes, near operands' top bytes and BL words, where
// operands overlap and cut each other in every way: a scan that judged an
// operand on bytes a later conversion rewrote fails here within a few cases.
TEST(BranchFilters, RoundTripDenseRandomInputs) {
  const uint8_t common[] = {0xE8, 0xE9, 0x00, 0xFF, 0x94, 0x97};
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937_64 rng(seed);
    Bytes b(rng() % 600);
    for (uint8_t& v : b) {
      uint64_t r = rng();
      v = r % 4 != 0 ? common[(r >> 8) % 6] : static_cast<uint8_t>(r >> 16);
    }
    uint64_t origin = seed % 2 ? rng() : rng() % 64;
    for (BranchFilter f : Filters) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + BranchFilterName(f));
      ExpectRoundTrip(f, b, origin);
      if (HasFatalFailure()) return;
    }
  }
}

// The transformed bytes, fixed for good: packed files hold them.
struct Pinned {
  const char* Name;
  BranchFilter Filter;
  uint64_t Origin;
  Bytes Input;
  Bytes Output;
};

TEST(BranchFilters, PinnedTransforms) {
  const Bytes x86 = {
      0x90,                          // 0: nop
      0xE8, 0x10, 0x00, 0x00, 0x00,  // 1: call +0x10, to 0x16
      0xE9, 0xF0, 0xFF, 0xFF, 0xFF,  // 6: jmp -0x10, left
      0xE8, 0xF0, 0xFF, 0xFF, 0xFF,  // 11: call -0x10, to 0
      0xE8, 0x00, 0x00, 0x00, 0xE8,  // 16: an operand too far, left; its last byte is no opcode
      0x10, 0x00, 0x00, 0x00,        //
      0xE8, 0x01, 0x02, 0x03,        // 25: an opcode in the last four bytes, left
  };
  const Bytes arm64 = {
      0x10, 0x00, 0x00, 0x94,  // 0: bl +16 words
      0x1F, 0x20, 0x03, 0xD5,  // 4: nop
      0xFF, 0xFF, 0xFF, 0x97,  // 8: bl -1 word
      0x01, 0x00, 0x00, 0x94,  // 12: bl +1 word
      0x00, 0x00, 0x94,        // three bytes over, left
  };
  const Pinned pinned[] = {
      {"x86 from 0", BranchFilter::X86, 0, x86, {0x90, 0xE8, 0x16, 0x00, 0x00, 0x00, 0xE9, 0xF0, 0xFF, 0xFF,
                                                 0xFF, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00,
                                                 0xE8, 0x10, 0x00, 0x00, 0x00, 0xE8, 0x01, 0x02, 0x03}},
      // Targets 2^32 + 14 and 2^32 - 8, modulo 2^32.
      {"x86 wrapping at 2^32", BranchFilter::X86, 0xFFFFFFF8u, x86, {0x90, 0xE8, 0x0E, 0x00, 0x00, 0x00, 0xE9, 0xF0,
                                                                     0xFF, 0xFF, 0xFF, 0xE8, 0xF8, 0xFF, 0xFF, 0xFF,
                                                                     0xE8, 0x00, 0x00, 0x00, 0xE8, 0x10, 0x00, 0x00,
                                                                     0x00, 0xE8, 0x01, 0x02, 0x03}},
      // Targets 2^25 + 6 and 2^25 - 16, sign-extended from bit 24.
      {"x86 wrapping at 2^25", BranchFilter::X86, 0x01FFFFF0u, x86, {0x90, 0xE8, 0x06, 0x00, 0x00, 0x00, 0xE9, 0xF0,
                                                                     0xFF, 0xFF, 0xFF, 0xE8, 0xF0, 0xFF, 0xFF, 0xFF,
                                                                     0xE8, 0x00, 0x00, 0x00, 0xE8, 0x10, 0x00, 0x00,
                                                                     0x00, 0xE8, 0x01, 0x02, 0x03}},
      // Word indexes 0x400, 0x402 and 0x403.
      {"arm64 from 0x1000",
       BranchFilter::Arm64,
       0x1000,
       arm64,
       {0x10, 0x04, 0x00, 0x94, 0x1F, 0x20, 0x03, 0xD5, 0x01, 0x04, 0x00, 0x94, 0x04, 0x04, 0x00, 0x94, 0x00, 0x00,
        0x94}},
      // Word indexes 2^26 - 1, then 1 and 2 after the wrap.
      {"arm64 wrapping",
       BranchFilter::Arm64,
       0xFFFFFFFCu,
       arm64,
       {0x0F, 0x00, 0x00, 0x94, 0x1F, 0x20, 0x03, 0xD5, 0x00, 0x00, 0x00, 0x94, 0x03, 0x00, 0x00, 0x94, 0x00, 0x00,
        0x94}},
  };
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.Name);
    Bytes b = p.Input;
    ApplyFilter(p.Filter, b.data(), b.size(), p.Origin);
    EXPECT_EQ(b, p.Output);
    RevertFilter(p.Filter, b.data(), b.size(), p.Origin);
    EXPECT_EQ(b, p.Input);
  }
}

// ---- Detection ----------------------------------------------------------

// Made-up code: random filler with calls to 300 functions among it, one
// every 35 bytes (x86: E8 and the offset to the function) or one word in 8
// (arm64: BL words); with `unlinked`, the calls' operands all read 0, as in
// an object file before linking.
Bytes MadeUpX86(size_t n, bool unlinked) {
  std::mt19937 rng(11);
  std::vector<uint32_t> functions(300);
  for (uint32_t& f : functions) f = rng() % n;
  Bytes b;
  while (b.size() + 5 <= n) {
    for (int k = 0; k < 30; ++k) {
      uint8_t v = static_cast<uint8_t>(rng());
      b.push_back(v == 0xE8 ? 0x48 : v);
    }
    uint32_t offset = unlinked ? 0 : functions[rng() % functions.size()] - static_cast<uint32_t>(b.size() + 5);
    b.push_back(0xE8);
    PutWord(b, offset);
  }
  return b;
}

Bytes MadeUpArm64(size_t n) {
  std::mt19937 rng(12);
  std::vector<uint32_t> functions(300);
  for (uint32_t& f : functions) f = rng() % (n / 4);
  Bytes b;
  while (b.size() + 4 <= n) {
    uint32_t at = static_cast<uint32_t>(b.size() / 4);
    uint32_t word = rng();
    if (rng() % 8 == 0) {
      word = 0x94000000u | ((functions[rng() % functions.size()] - at) & 0x03FFFFFFu);
    } else if ((word >> 26) == 0x25) {
      word ^= 0x40000000u;  // not a BL by chance
    }
    PutWord(b, word);
  }
  return b;
}

TEST(BranchFilters, DetectionByContent) {
  // The machines whose executables are ELF files this test can read.
#if defined(__linux__) && defined(__x86_64__)
  const BranchFilter host = BranchFilter::X86;
#elif defined(__linux__) && defined(__aarch64__)
  const BranchFilter host = BranchFilter::Arm64;
#else
  const BranchFilter host = BranchFilter::None;
#endif
  struct DetectionCase {
    std::string Name;
    Bytes Input;
    BranchFilter Expected;
  };
  std::vector<DetectionCase> cases = {
      {"empty", {}, BranchFilter::None},
      {"three bytes", {0xE8, 0x00, 0x00}, BranchFilter::None},
      {"zeros", Bytes(1 << 20, 0), BranchFilter::None},
      {"random bytes", RandomBytes(1 << 20, 3), BranchFilter::None},
      {"made-up x86 code", MadeUpX86(256 * 1024, false), BranchFilter::X86},
      {"made-up x86 code with unlinked calls", MadeUpX86(256 * 1024, true), BranchFilter::None},
      {"made-up arm64 code", MadeUpArm64(256 * 1024), BranchFilter::Arm64},
  };
  std::string text = vorltest::SlowText(1 << 20);
  cases.push_back({"text", Bytes(text.begin(), text.end()), BranchFilter::None});
  std::string readme = vorltest::ReadFile(VORL_SOURCE_DIR "/README.md");
  cases.push_back({"the README", Bytes(readme.begin(), readme.end()), BranchFilter::None});
  if (host != BranchFilter::None) {
    // Real code of this machine: the tool's own and, where it is, ls's.
    Bytes own = vorltest::CodeOf(VORL_BINARY, 256 * 1024);
    EXPECT_FALSE(own.empty()) << "no code found in " << VORL_BINARY;
    cases.push_back({"the vorl executable's code", own, host});
    Bytes ls = vorltest::CodeOf("/usr/bin/ls", 64 * 1024);
    if (!ls.empty()) cases.push_back({"/usr/bin/ls's code", ls, host});
  }
  for (const DetectionCase& c : cases) {
    EXPECT_EQ(BranchFilterName(DetectFilter(c.Input.data(), c.Input.size())), std::string(BranchFilterName(c.Expected)))
        << c.Name;
  }
}

}  // namespace

// The x86 filter placed by a block's copies, of calls and RIP-relative loads:
// calls to one function on both sides of a copy carry one target, as they do
// in the original bytes, and every literal buffer comes back whatever the
// copies (none, at the ends, several at one position, past the end, one
// cutting a call).
TEST(PlacedFilter, CallsAcrossCopiesKeepTheirTargetAndEveryBufferReturns) {
  // Two calls to the function at original offset 1000: one at literal 0,
  // one at literal 10, after a copy of 90 bytes at literal 5 (original 95).
  Bytes calls = {0xE8, 0xE3, 0x03, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0x7F, 0x03, 0x00, 0x00};
  const CopyEntry copy[] = {{5, 90, 0}};
  Bytes placed = calls;
  ApplyPlacedFilter(BranchFilter::X86Placed, placed.data(), placed.size(), copy, 1);
  EXPECT_TRUE(std::equal(placed.begin() + 1, placed.begin() + 5, placed.begin() + 11));
  Bytes plain = calls;
  ApplyFilter(BranchFilter::X86, plain.data(), plain.size(), 0);
  EXPECT_FALSE(std::equal(plain.begin() + 1, plain.begin() + 5, plain.begin() + 11));

  const Bytes dense = Times({0xE8, 0x10, 0x00, 0x00, 0x00, 0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0x90}, 300);
  const struct {
    const char* Name;
    std::vector<CopyEntry> Copies;
  } cases[] = {
      {"no copies", {}},
      {"at both ends", {{0, 40, 0}, {3300, 7, 0}}},
      {"several at one position", {{17, 33, 0}, {17, 1000, 0}, {18, 5, 0}}},
      {"one inside a call", {{3, 100, 0}, {1502, 64, 0}}},
      {"past the end", {{200, 50, 0}, {5000, 50, 0}}},
  };
  // A load whose displacement holds E8, after bytes the scan passes over
  // eight at a time: the inverse must meet the load as the transform did.
  const Bytes load = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x00, 0x8D, 0x48, 0x01, 0x48, 0x8B,
                      0x2D, 0x7F, 0xE8, 0x00, 0x00, 0x45, 0x31, 0xE4, 0x90, 0x90, 0x90, 0x90, 0x90};
  const Bytes inputs[] = {dense, load, RandomBytes(4096, 5)};
  for (const Bytes& input : inputs)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      Bytes b = input;
      ApplyPlacedFilter(BranchFilter::X86Placed, b.data(), b.size(), c.Copies.data(), c.Copies.size());
      if (&input == &inputs[0] || (&input == &inputs[1] && c.Copies.empty())) {
        EXPECT_NE(b, input);
      }
      RevertPlacedFilter(BranchFilter::X86Placed, b.data(), b.size(), c.Copies.data(), c.Copies.size());
      EXPECT_EQ(b, input);
    }
}
