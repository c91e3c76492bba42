// The length of what packed bytes in memory hold, as vorl_content_size tells
// it and the one-shot decoder plans its room with it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/frame_status.h"
#include "vorl.h"

namespace vorl {

struct PackedContent {
  // VORL_OK, a failure of the first header's, or VORL_ERROR_DATA for bytes
  // after whole block-format streams that do not go on as a stream.
  int Status = VORL_OK;
  uint64_t Length = VORL_CONTENT_SIZE_UNKNOWN;  // as far as the bytes tell it; unknown on failure
  uint64_t WholeLength = 0;                     // of the whole block-format streams the bytes begin with
  FrameStatus Fault;                            // with VORL_ERROR_DATA: what follows those streams
};

// Whole block-format streams from the first byte to the last give the sum of
// their end records' totals. Bytes that end inside a stream (a part of a
// file) give the whole streams before it and what that stream's header
// states, unknown when it states nothing or is cut. A single stream gives
// its header's length.
PackedContent ContentOf(const uint8_t* src, size_t size);

}  // namespace vorl
