// Range coder: the exact bytes of small messages (the smallest first
// decision, held-back 0xFF bytes resolved with and without a carry, a carry
// arriving while Low is at or above 0xFF000000), and long pseudo-random
// messages checked against a big-number model of the lower bound: the coded
// part is exactly the 5 + N base-256 digits of the lower bound after N
// renormalisation shifts, and the decoder reads exactly those bytes back.
#include "coder/range_coder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace vorl;

namespace {

using vorltest::CollectingSink;
using Bytes = std::vector<uint8_t>;

struct Triple {
  uint32_t Cum, Freq, Total;
};

Bytes EncodeAll(const std::vector<Triple>& message) {
  CollectingSink out;
  RangeEncoder e;
  e.Sink = out.Sink;
  StartEncoder(e);
  for (const Triple& t : message) Encode(e, t.Cum, t.Freq, t.Total);
  FlushEncoder(e);
  Bytes b = out.Collected(e.Sink);
  EXPECT_EQ(e.OutputByteCount, b.size());
  EXPECT_EQ(e.PendingCount, 0u);
  return b;
}

// Decodes the message from `coded`: every target must fall inside the
// encoded interval, and the decoder must read exactly `coded.size()` bytes.
void ExpectDecodes(const Bytes& coded, const std::vector<Triple>& message) {
  RangeDecoder d;
  MemorySource(d.Source, coded.data(), coded.size());
  StartDecoder(d);
  for (size_t i = 0; i < message.size(); i++) {
    const Triple& t = message[i];
    uint32_t target = DecodeTarget(d, t.Total);
    if (target < t.Cum || target >= t.Cum + t.Freq) {
      ADD_FAILURE() << "decision " << i << ": target " << target << " outside [" << t.Cum << ", " << t.Cum + t.Freq
                    << ") of " << t.Total;
      return;
    }
    DecodeUpdate(d, t.Cum, t.Freq, t.Total);
  }
  EXPECT_EQ(BytesGot(d.Source), coded.size());
  EXPECT_FALSE(d.Source.PastEnd);
}

// The lower bound as an unbounded number, base-256 digits most significant
// first: the held-back byte, and then one digit per shift behind the four of
// the 32-bit window. Carries ripple into the digits already emitted.
struct LowerBoundModel {
  Bytes Digits = Bytes(5, 0);
  uint32_t Range = 0xFFFFFFFFu;
  uint32_t Shifts = 0;
  uint32_t CarriesThroughFF = 0;  // carries that turned a held-back 0xFF into 0x00

  void Encode(const Triple& t) {
    uint32_t r1 = static_cast<uint32_t>(uint64_t{t.Cum} * Range / t.Total);
    uint32_t r2 = static_cast<uint32_t>(uint64_t{t.Cum + t.Freq} * Range / t.Total);
    size_t at = Digits.size() - 1;
    uint32_t carry = 0;
    for (int k = 0; k < 4; k++, at--) {
      uint32_t sum = Digits[at] + ((r1 >> (8 * k)) & 0xFF) + carry;
      Digits[at] = static_cast<uint8_t>(sum);
      carry = sum >> 8;
    }
    for (bool throughFF = false; carry != 0; at--) {
      if (Digits[at] == 0xFF && !throughFF) CarriesThroughFF++, throughFF = true;
      uint32_t sum = Digits[at] + carry;
      Digits[at] = static_cast<uint8_t>(sum);
      carry = sum >> 8;
    }
    Range = r2 - r1;
    while (Range < TOP) {
      Range <<= 8;
      Digits.push_back(0);
      Shifts++;
    }
  }
};

TEST(RangeCoder, SmallestFirstDecisionCodesAsEightZeroBytes) {
  CollectingSink out;
  RangeEncoder e;
  e.Sink = out.Sink;
  StartEncoder(e);
  Encode(e, 0, 1, TOP);
  EXPECT_EQ(e.Range, 0xFF000000u);   // 255, shifted three times
  EXPECT_EQ(e.OutputByteCount, 3u);  // three ShiftLow calls, all writing
  FlushEncoder(e);
  Bytes coded = out.Collected(e.Sink);
  EXPECT_EQ(coded, Bytes(8, 0x00));

  RangeDecoder d;
  MemorySource(d.Source, coded.data(), coded.size());
  StartDecoder(d);
  EXPECT_EQ(BytesGot(d.Source), 5u);
  EXPECT_EQ(DecodeTarget(d, TOP), 0u);
  DecodeUpdate(d, 0, 1, TOP);
  EXPECT_EQ(BytesGot(d.Source), 8u);
  EXPECT_FALSE(d.Source.PastEnd);
}

TEST(RangeCoder, HeldBackBytesAreResolvedByTheNextCarryOrItsAbsence) {
  constexpr uint32_t T = TOP;
  struct Case {
    const char* Name;
    std::vector<Triple> Message;
    Bytes Coded;
  };
  // (65520, 32) leaves Low = 0xEFFF0000 and Range = 0x20000000 behind the
  // byte 0x00 and one held-back 0xFF: the interval reaches across 2^32.
  const Case cases[] = {
      {"carry: the held-back byte becomes Cache + 1, the 0xFF a 0x00",
       {{65520, 32, T}, {8390657, 1u << 19, T}},
       {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x20}},
      {"no carry: Cache, then the held-back 0xFF",
       {{65520, 32, T}, {0, 1u << 19, T}},
       {0x00, 0x00, 0xFF, 0xEF, 0xFF, 0x00, 0x00}},
      {"carry while Low >= 0xFF000000: written because of the carry",
       {{65520, 65535, T}, {3843, 65536, T}, {16776976, 1, T}},
       {0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(EncodeAll(c.Message), c.Coded);
    ExpectDecodes(c.Coded, c.Message);
    LowerBoundModel model;
    for (const Triple& t : c.Message) model.Encode(t);
    EXPECT_EQ(model.Digits, c.Coded);
  }

  // The set-up states themselves.
  CollectingSink out;
  RangeEncoder e;
  e.Sink = out.Sink;
  StartEncoder(e);
  Encode(e, 65520, 32, T);
  EXPECT_EQ(e.Low, 0xEFFF0000u);
  EXPECT_EQ(e.Range, 0x20000000u);
  EXPECT_EQ(e.Cache, 0x00u);
  EXPECT_EQ(e.PendingCount, 1u);
  Encode(e, 8390657, 1u << 19, T);  // no renormalisation: the carry waits
  EXPECT_EQ(e.Carry, 1u);
  EXPECT_EQ(e.Low, 0x20u);
  EXPECT_EQ(e.PendingCount, 1u);

  RangeEncoder high;
  high.Sink = out.Sink;
  StartEncoder(high);
  Encode(high, 65520, 65535, T);
  Encode(high, 3843, 65536, T);
  EXPECT_EQ(high.PendingCount, 1u);
  EXPECT_EQ(high.Low, 0xFF01F000u);
  EXPECT_EQ(high.Range, 0xFFFF0000u);
}

TEST(RangeCoder, LongRandomMessagesRoundTripAndMatchTheLowerBound) {
  std::mt19937 rng(20240611);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint32_t smallOdd[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 31, 255, 257, 4095, 65537};
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Triple> message;
    for (int i = 0; i < 100000; i++) {
      uint32_t total = below(2) == 0 ? TOP : smallOdd[below(sizeof smallOdd / sizeof smallOdd[0])];
      uint32_t cum, freq;
      switch (below(4)) {
        case 0:  // near the top: pushes Low towards 0xFF... and 2^32
          freq = 1 + below(total < 16 ? total : 16);
          cum = total - freq;
          break;
        case 1:  // near the bottom
          cum = below(total < 16 ? total : 16);
          freq = 1 + below(total - cum < 16 ? total - cum : 16);
          break;
        case 2:  // a wide interval
          cum = below(total);
          freq = total - cum;
          break;
        default:
          cum = below(total);
          freq = 1 + below(total - cum);
      }
      message.push_back(Triple{cum, freq, total});
    }
    LowerBoundModel model;
    for (const Triple& t : message) model.Encode(t);
    Bytes coded = EncodeAll(message);
    ASSERT_EQ(coded.size(), 5u + model.Shifts);
    EXPECT_EQ(coded[0], 0x00);
    EXPECT_TRUE(coded == model.Digits) << "coded bytes differ from the lower bound's digits";
    EXPECT_GT(model.CarriesThroughFF, 0u);  // the message did exercise held-back bytes and carries
    ExpectDecodes(coded, message);
  }
}

TEST(RangeCoder, ReadsPastTheEndAddTheEndOfFileValue) {
  const Bytes coded = {0x00, 0x00, 0x01};
  RangeDecoder d;
  MemorySource(d.Source, coded.data(), coded.size());
  StartDecoder(d);
  // 0x00, 0x00, 0x01, then -1 twice: (1 · 256 − 1) · 256 − 1.
  EXPECT_EQ(d.Code, 0xFEFFu);
  EXPECT_TRUE(d.Source.PastEnd);
}

}  // namespace
