// The block format's encoder: the input is read block by block (from a file,
// a pipe, memory), each block is coded by a model of its own on one of the
// pool's threads, and the blocks are written in order as they complete, each
// with its record, then the end record and the footer. The packed bytes
// depend on the options' model settings and block size only: the threads and
// the budget decide only how many blocks are in flight at once.
#pragma once
#include "blocks/block_options.h"
#include "blocks/block_report.h"
#include "common/byte_io.h"
#include "common/status.h"

namespace vorl {

// Codes the whole of `in` into `out` (drained at the end): exactly
// o.InputLength bytes of it when that is known, which the stream header then
// states (an input that ends before is a failure). A budget below one block's
// need, and a model memory limit that cannot hold a block beside the fixed
// arrays, are refused before anything is read or written; memory the system
// refuses ends the run with StatusMemoryRefused.
bool EncodeBlocks(const BlockOptions& o, ByteSource& in, ByteSink& out, const BlockEvents& events, BlockTotals& totals,
                  Failure& failure);

// Whether each block's model holds the largest block of the input beside its
// fixed arrays; the refusal otherwise.
bool ModelHoldsBlocks(const BlockOptions& o, Failure& failure);
// The checks EncodeBlocks makes before it writes anything: the model holds a
// block, and the budget the window and one block.
bool CheckEncoding(const BlockOptions& o, Failure& failure);

// The refusal of a budget that cannot hold one block.
bool CheckBudget(uint64_t budget, uint64_t need, Failure& failure);
// The same for a decoder that keeps a window of restored bytes in memory
// besides the block (none when `window` is 0).
bool CheckWindowBudget(uint64_t budget, uint64_t window, uint64_t need, Failure& failure);
// The same for an encoder whose long-repeat stage takes `stage` bytes: the
// window is named when the budget holds the block alone.
bool CheckStageBudget(uint64_t budget, uint64_t stage, uint64_t need, Failure& failure);

}  // namespace vorl
