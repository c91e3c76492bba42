// A block's model options held to what a reader takes: the stream's memory
// limit, which must hold the block's literal bytes, and the decoder's order
// limit, which bounds its time per restored byte.
#pragma once
#include <cstdint>

#include "frame/frame_status.h"
#include "frame/records.h"

namespace vorl {

// A model with these options and the stream's memory limit holds `literal`
// bytes beside its fixed arrays, as every block an encoder writes does: a
// block that claims more is refused before anything is allocated for it.
FrameStatus CheckModelHolds(const OptionSet& o, uint32_t memLimitMb, uint32_t literal, const BlockPlace& place);

// The orders a decoder takes, which bound its time per restored byte: a stream
// that states higher ones (version 2) or a block whose payload has them
// (version 1) is refused before any of its blocks is decoded, with a message
// that names the orders and how the caller lets them through (Option, then
// the two orders, as "--order-limit=" would be followed).
struct OrderLimit {
  uint32_t MaxOrder1 = 64;
  uint32_t MaxOrder2 = 1024;
  const char* Option = "--order-limit=";
};
// Status OrderLimitStatus; `stream` as counted over concatenated streams.
FrameStatus CheckOrderLimit(const OptionSet& o, const OrderLimit& limit, uint32_t stream);

// The option set a block's payload header must give: its stream's, or in
// version 1, whatever its own header gives.
OptionSet OptionSetOf(const StreamHeader& h, const BlockRecord& r);

}  // namespace vorl
