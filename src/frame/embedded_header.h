// A block's payload is a single-stream packed file: a 17-byte header, the first
// literal byte raw, then the range-coded stream of the others. These checks
// hold the payload to the block's record and to its stream's header, so that a
// payload whose header disagrees never reaches a model or an allocation.
#pragma once
#include <cstdint>

#include "frame/frame_status.h"
#include "frame/option_set_checks.h"
#include "frame/records.h"

namespace vorl {

// The smallest payload for a block of `literalLength` bytes: the header, the raw
// byte from one byte on, and a coded stream of at least 5 bytes from two on.
// The payload of 0 or 1 literal bytes has exactly this size.
uint64_t MinPayloadLength(uint32_t literalLength);

// A single stream's packed file of `payloadLength` bytes can hold `literalLength` bytes.
bool ModelPayloadFits(uint64_t payloadLength, uint64_t literalLength);

// The record's payload length fits its literal length: a model's payload
// as a single stream's packed file can (with stretches, beside its list and
// verbatim bytes), a stored one exactly.
FrameStatus CheckPayloadLength(const BlockRecord& r, const BlockPlace& place);

// The header of the payload's single stream (its first 17 bytes, which the
// payload length guarantees) gives the block's `modelled` bytes as its
// length (its literal bytes less its verbatim stretches), the stream's
// per-block memory limit as its own and, in version 2, exactly the model
// options of the block's option set. A version 1 stream states no options,
// so there its header's are held to the order limit and must hold the block.
FrameStatus CheckEmbeddedHeader(const uint8_t* payload, uint64_t modelled, const BlockRecord& r, const StreamHeader& h,
                                const OrderLimit& limit, const BlockPlace& place);

// The model options of a single stream's header.
OptionSet OptionSetOfPayload(const uint8_t* payload);

}  // namespace vorl
