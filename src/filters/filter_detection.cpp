#include "filters/filter_detection.h"

#include "filters/arm64_branches.h"
#include "filters/x86_branches.h"

namespace vorl {

namespace {

// The last values seen, one per slot chosen by hash: Seen(v) says whether v
// is still in its slot, and puts it there. 4096 slots reach back over the
// calls of the last few hundred KiB of code, which is where most repeated
// targets are. `empty` is a value that never occurs, so that a fresh table
// finds nothing.
class RecentValues {
 public:
  explicit RecentValues(uint32_t empty) {
    for (uint32_t& v : Slots) v = empty;
  }
  bool Seen(uint32_t value) {
    uint32_t& slot = Slots[(value * 0x9E3779B1u) >> (32 - SlotBits)];
    bool seen = slot == value;
    slot = value;
    return seen;
  }

 private:
  static constexpr int SlotBits = 12;
  uint32_t Slots[1u << SlotBits];
};

// +-2^20 words: the BL offsets of code up to 4 MiB from its callees.
bool NearArm64Call(uint32_t word) { return ((word + (1u << 20)) & Arm64OffsetMask) < (1u << 21); }

// Branches per KiB of input at least: 8 to 30 times what random bytes give
// (0.13 near BL words, 0.03 near x86 calls per KiB), a fifth of what code gives
// (8 to 21 x86 calls, 5 to 9 BL words in the measured executables and
// libraries), so that a block where code is mixed with data still counts.
constexpr uint64_t MinBranchesPerKiB = 1;
// Too few branches say nothing: a buffer of a few KiB is judged by the
// repeats among a few dozen calls at least.
constexpr uint64_t MinBranches = 16;

}  // namespace

BranchEvidence MeasureX86Branches(const uint8_t* bytes, size_t n) {
  BranchEvidence e;
  e.Length = n;
  // No near operand is 0x80000000.
  RecentValues offsets(0x80000000u), targets(0x80000000u);
  ScanX86Calls(bytes, n, [&](size_t i, uint32_t operand) {
    ++e.Branches;
    e.OffsetRepeats += offsets.Seen(operand);
    e.TargetRepeats += targets.Seen(X86Target(operand, i));
  });
  return e;
}

BranchEvidence MeasureArm64Branches(const uint8_t* bytes, size_t n) {
  BranchEvidence e;
  e.Length = n;
  // Values are 26-bit offsets, so all ones never occurs.
  RecentValues offsets(UINT32_MAX), targets(UINT32_MAX);
  ScanArm64Calls(bytes, n, [&](size_t i, uint32_t word) {
    if (!NearArm64Call(word)) return;
    ++e.Branches;
    e.OffsetRepeats += offsets.Seen(word & Arm64OffsetMask);
    e.TargetRepeats += targets.Seen(Arm64Target(word, i) & Arm64OffsetMask);
  });
  return e;
}

// Dense enough, and the targets repeat more than the offsets by a quarter of
// the branches at least. Measured per 4 MiB block: x86 calls' targets repeat
// for 78 to 93 % of them and their offsets for 1 to 10 %, BL words' for 76 to
// 87 % and 7 to 22 %; in static libraries (unlinked objects) the offsets for
// 75 to 98 % and the targets for under 1 %; in random bytes neither.
bool TransformPays(const BranchEvidence& e) {
  return e.Branches >= MinBranches && e.Branches * 1024 >= MinBranchesPerKiB * e.Length &&
         e.TargetRepeats >= e.OffsetRepeats + e.Branches / 4;
}

BranchFilter DetectFilter(const uint8_t* bytes, size_t n) {
  BranchEvidence x86 = MeasureX86Branches(bytes, n);
  BranchEvidence arm64 = MeasureArm64Branches(bytes, n);
  bool x86Pays = TransformPays(x86), arm64Pays = TransformPays(arm64);
  // Both at once is not seen in real code; the one whose transform makes more
  // repeats wins.
  if (x86Pays && arm64Pays) {
    return x86.TargetRepeats - x86.OffsetRepeats >= arm64.TargetRepeats - arm64.OffsetRepeats ? BranchFilter::X86
                                                                                              : BranchFilter::Arm64;
  }
  if (x86Pays) return BranchFilter::X86;
  if (arm64Pays) return BranchFilter::Arm64;
  return BranchFilter::None;
}

}  // namespace vorl
