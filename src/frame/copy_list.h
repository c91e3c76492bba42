// A block's copy list, as its record's coding lays it out.
//
// The fixed coding (0) gives each copy 20 bytes: position 4, length 8,
// source 8. The compact coding (1) gives each copy three variable-length
// integers (7 bits a byte, low bits first, the top bit set on every byte but
// the last, never a needless last byte of 0), each a small number where
// copies come close together and repeat from the same distance:
//   - its position's step from the copy before (from 0 for the first);
//   - its length less 1;
//   - its distance d - s (destination less source, at least 1) less the
//     distance of the copy before (0 for the first), zigzag-folded: 0, -1,
//     1, -2, ... as 0, 1, 2, 3, ...
// A distance is taken from the copy's destination, so that a compact list
// cannot give a source at or after it; and a run, a copy whose distance is
// shorter than its length, costs a few bytes whatever its length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/frame_status.h"
#include "frame/records.h"

namespace vorl {

struct CopyList {
  uint8_t Coding = CopyCodingCompact;
  std::vector<uint8_t> Bytes;
};

// The copies of a block whose first original byte lies at stream offset
// `start`, in ascending position, coded as `coding` says. A compact list
// holds no more than MaxCompactEntrySize bytes a copy, and a fixed one 20.
CopyList CodeCopyList(uint8_t coding, const CopyEntry* copies, size_t count, uint64_t start);

// The record's CopyCount copies from its copy list `in` (CopyListLength(r)
// bytes), for a block whose first original byte lies at stream offset
// `start`. A compact list that does not hold exactly that many entries, an
// integer that is not in its shortest form or passes its field, and a
// distance of 0 or one that reaches before the stream's start are refused;
// the checks of the copies against the block come after (CheckCopyList).
FrameStatus ParseCopyList(const uint8_t* in, const BlockRecord& r, uint64_t start, const BlockPlace& place,
                          std::vector<CopyEntry>& copies);

}  // namespace vorl
