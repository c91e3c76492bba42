// The block format's decoder: the packed file is read part by part in order
// (a pipe as well as a file) and every record is checked as it arrives; a
// block whose packed bytes pass their checksum goes to one of the pool's
// threads to be decoded by a model of its own, and the blocks are written in
// order as they complete, each checked against its original checksum first.
// At the first fault the blocks before it are written and nothing after it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "blocks/block_report.h"
#include "blocks/copy_history.h"
#include "common/byte_io.h"
#include "common/status.h"
#include "frame/block_checks.h"

namespace vorl {

struct DecodeOptions {
  uint32_t Threads = 1;  // at least 1
  uint64_t Budget = 0;   // bytes the blocks in flight, those waiting to be written and the window may take
  OrderLimit Limit;      // the highest orders taken; a stream above them is refused before its blocks
  // The packed input's size, prefix included, when it is known (a regular
  // file, a buffer): a record that claims more than is left is found to be
  // cut short before anything is read or allocated for it.
  uint64_t PackedSize = UnknownLength;
  // Stops after the first stream's footer, reading nothing beyond it: the
  // bytes after it, another stream or not, are left to the caller.
  bool OneStream = false;
  // Where copies read the bytes restored before them: from the output, when
  // the caller can read it back (the sink is drained first), or else from a
  // window the decoder keeps in memory, within the budget.
  ReadBackFn ReadBack = nullptr;
  void* ReadBackContext = nullptr;
};

// Decodes the packed file in `in`, whose first `prefixSize` bytes were read
// already (to tell the format) and are in `prefix`, into `out` (drained at the
// end). Faults of the format are damaged data (-10) and name the block they
// lie in and its offset in the original. A part's buffer grows with the bytes
// read and a block's restored bytes take memory as they are made, so that
// no claim of a record takes more than the input gives; memory the system
// refuses ends the run with StatusMemoryRefused.
bool DecodeBlocks(const DecodeOptions& o, const uint8_t* prefix, size_t prefixSize, ByteSource& in, ByteSink& out,
                  const BlockEvents& events, BlockTotals& totals, Failure& failure);

}  // namespace vorl
