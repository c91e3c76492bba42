// The roads of the library's coding calls that more than one call takes: a
// whole run from a byte source into a byte sink, in either direction, as the
// callback calls and the push calls both drive it.
#pragma once

#include "api/handle.h"
#include "common/byte_io.h"

namespace vorl {

// Packs `in` into `out` in the context's format and with its parameters;
// the failure and the figures are kept in the context.
int EncodeFromSource(vorl_ctx& ctx, ByteSource& in, ByteSink& out);

// Restores `in`, of either format, into `out`. With `oneStream`, a block-format
// stream ends its run after its footer, and no byte after it is read.
int DecodeFromSource(vorl_ctx& ctx, ByteSource& in, ByteSink& out, bool oneStream);

}  // namespace vorl
