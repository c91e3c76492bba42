// One block of a seekable block-format file decoded without reading the
// blocks before it, as far as its copies allow: its payload gives its literal
// bytes, and each copy's bytes come from the block's own bytes before the
// copy or from the earlier blocks that hold its source. A source lies in
// literal bytes only (copies never chain), so each source block is decoded
// from its payload alone and checked by its packed checksum, its own copies
// left unresolved; the block itself is checked by its original checksum.
// Besides the block's own bytes, the memory taken is one source block's body
// and literal bytes at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/random_access.h"

namespace vorl {

// Decodes block `index` of stream `s` of file `f` into `out`, which holds its
// original length. A copy whose source lies in bytes that an earlier block
// copies is damaged data, as is every fault of the block or its sources; a
// stream above the order limit is refused before anything is decoded, and
// memory the system refuses is StatusMemoryRefused.
FrameStatus DecodeOneBlock(const PackedFile& f, const StreamInfo& s, const OrderLimit& limit, size_t index,
                           uint8_t* out);

}  // namespace vorl
