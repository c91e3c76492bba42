// The listing of the conventional command line (-l): one line per packed file
// with its streams, blocks, sizes, ratio and check, and a totals line for
// several files; with -v each stream and block, with the stream's own model
// options; with --robot the same as tab-separated lines for scripts.
//
// The robot lines, one record a line, its kind first:
//   name    FILE
//   file    FORMAT STREAMS BLOCKS PACKED ORIGINAL RATIO CHECK
//   stream  NUMBER BLOCKS PACKED_OFFSET PACKED ORIGINAL_OFFSET ORIGINAL BLOCK_SIZE WINDOW
//           ORDER PATH_ORDER PATH_COMPRESSION SPARSE MODEL_MEMORY_MIB    (-v only)
//   block   STREAM INDEX ORIGINAL_OFFSET ORIGINAL PACKED_OFFSET PACKED COPIES COPIED   (-v only)
//   totals  FILES STREAMS BLOCKS PACKED ORIGINAL RATIO                  (after the last file)
// FORMAT is "block" or "single", CHECK "XXH3-64" or "none", RATIO the
// original size over the packed one with three decimals ("-" for nothing
// packed), sizes and offsets in bytes; the single stream has one stream line
// with 0 blocks, a block size of 0 and no window. A stream without blocks
// has "-" for its model's five fields.
#pragma once
#include "cli/conventional/conventional_session.h"
#include "cli/conventional/input.h"

namespace vorl {

// Prints what the packed input holds, decoding nothing.
void ListInput(ConventionalSession& r, const Input& in);

// After the last file: the totals line, for several files (always with --robot).
void FinishListing(ConventionalSession& r);

}  // namespace vorl
