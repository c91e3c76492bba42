// How DetectFilter judges a buffer: by what each transform would do to it.
//
// For each machine, the scan visits the branches its transform would convert
// (for x86, in the transform's own order, near operands only; for arm64, BL
// words whose offset lies within +-4 MiB, as nearly all real calls do) and
// asks of each operand, before and after the transform, whether the same
// value was among the recent ones: a direct-mapped table of the last values
// seen, by hash. In code the transform turns the many offsets of calls to one
// function into one target, so the targets repeat far more often than the
// offsets did; where the offsets already repeated (unlinked object files,
// whose calls all read 0 until the linker fills them, or tables of numbers)
// the transform would break those repeats, and the offsets repeat more.
//
// A filter is chosen when its branches are dense enough to be code, not the
// chance hits of random bytes, and its targets repeat clearly more often than
// its offsets (TransformPays).
#pragma once
#include <cstddef>
#include <cstdint>

#include "filters/branch_filter.h"

namespace vorl {

struct BranchEvidence {
  uint64_t Length = 0;         // bytes judged
  uint64_t Branches = 0;       // operands the transform would convert that look like calls
  uint64_t OffsetRepeats = 0;  // of those, operands whose untransformed value was recent
  uint64_t TargetRepeats = 0;  // ... whose transformed value was
};

BranchEvidence MeasureX86Branches(const uint8_t* bytes, size_t n);
BranchEvidence MeasureArm64Branches(const uint8_t* bytes, size_t n);

// Whether the evidence is that of code the transform helps.
bool TransformPays(const BranchEvidence& evidence);

}  // namespace vorl
