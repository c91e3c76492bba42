// Verbatim stretches: runs of a model block's literal bytes that no model
// predicts (compressed data inside an archive), kept in its payload as they
// are. The model codes the bytes between them as one sequence, so that what
// it learns before a stretch serves after it (a tar's headers and padding
// between the compressed files it holds), and a stretch costs neither a
// block record nor a model that starts afresh after it.
//
// The payload of a block with stretches (kinds 5 and 6) is
//   stretch list    a count of at least 1, then for each stretch its gap (the
//                   literal bytes between the end of the stretch before and
//                   its start; of the first, its start) and its length less 1,
//                   as variable-length integers (varint.h)
//   single stream   the packed file of the block's other literal bytes, in order
//   verbatim bytes  the stretches' bytes, in order
// Stretches count among the literal bytes as the block's branch filter
// leaves them: a filter goes over all the literal bytes, the stretches'
// included, and is undone once they are in place. They stand in ascending
// order, apart (every gap after the first at least 1) and within the block.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/frame_status.h"
#include "frame/records.h"

namespace vorl {

struct VerbatimStretch {
  uint32_t Start = 0;  // its first byte among the block's literal bytes
  uint32_t Length = 0;
};

// A payload's parts, as its stretch list lays them out.
struct VerbatimLayout {
  std::vector<VerbatimStretch> Stretches;
  uint64_t ListBytes = 0;      // of the stretch list, at the payload's start
  uint64_t StreamBytes = 0;    // of the single stream after it
  uint64_t VerbatimBytes = 0;  // of the stretches together, at the payload's end
};

std::vector<uint8_t> CodeVerbatimList(const std::vector<VerbatimStretch>& stretches);

// The payload of a block with these stretches: their list, the single
// stream `stream` of the other literal bytes, and the stretches' bytes.
std::vector<uint8_t> VerbatimPayload(const std::vector<VerbatimStretch>& stretches, const std::vector<uint8_t>& stream,
                                     const std::vector<uint8_t>& verbatim);

// The longest stretch list a block of `literalLength` bytes can have: its
// count, and at most 10 bytes for each of as many stretches as fit apart.
uint64_t MaxVerbatimListBytes(uint32_t literalLength);

// The layout of the payload of block `r` (kinds 5 and 6), its PayloadLength
// bytes at `payload`. A list that ends early or is malformed, stretches that
// touch, overlap or pass the block's literal bytes, and a single stream whose
// length cannot hold the bytes left to it are refused.
FrameStatus ParseVerbatimLayout(const uint8_t* payload, const BlockRecord& r, const BlockPlace& place,
                                VerbatimLayout& v);

// The literal bytes that are not in a stretch, in order, and those that are.
void SplitVerbatim(const std::vector<VerbatimStretch>& stretches, const uint8_t* literal, uint32_t literalLength,
                   std::vector<uint8_t>& modelled, std::vector<uint8_t>& verbatim);

// Puts the block's literal bytes in place: the model's bytes, which lie at
// literal + v.VerbatimBytes on entry, and between them the stretches from
// `verbatim`.
void SpreadVerbatim(const VerbatimLayout& v, const uint8_t* verbatim, uint8_t* literal, uint32_t literalLength);

}  // namespace vorl
