// One block of the block format coded on its own: its literal bytes become a
// single-stream packed file (the block's payload) with a model of their own,
// and back. Each call makes and drops its own coding run, so that any number
// of blocks may be coded at once in different threads.
#pragma once
#include <cstdint>
#include <vector>

#include "common/status.h"
#include "frame/block_checks.h"
#include "run/model_settings.h"
#include "run/run_figures.h"

namespace vorl {

struct BlockCoding {
  RunFigures Figures;     // the block's model, as it ended
  uint32_t PathCuts = 0;  // paths a full memory cut back to their first byte
  Failure Result;
};

// Packs `length` bytes (settings normalised) into `payload`, which it replaces.
// `progress` is called every ProgressInterval positions if set.
bool EncodeBlock(const ModelSettings& s, const uint8_t* bytes, uint32_t length, std::vector<uint8_t>& payload,
                 bool (*progress)(void* context), void* context, BlockCoding& report);

// Restores a payload whose header the caller has checked against the block's
// record into `out`, which holds the header's length of bytes. Any failure is
// damaged data: the header's own checks and the single stream's faults alike.
bool DecodeBlock(const uint8_t* payload, uint64_t payloadLength, uint8_t* out, bool (*progress)(void* context),
                 void* context, BlockCoding& report);

// The payload of block `b`, whose body (copy list, then payload) the reader
// has checked, restored into `literal`, which holds its literal length of
// bytes: decoded by a model (its verbatim stretches put in place among the
// model's bytes, then its branch filter undone), or for a stored block
// copied. A failure names
// the block: its payload does not decode (damaged data), or the system
// refused the model's memory.
FrameStatus DecodePayload(const BlockInfo& b, const uint8_t* body, uint8_t* literal, bool (*progress)(void* context),
                          void* context, BlockCoding& report);

}  // namespace vorl
