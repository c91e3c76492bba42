// What the coding of a block-format stream tells its caller: progress over
// all blocks, each block as it is written (in block order, so that what is
// printed does not depend on the threads), and the totals at the end.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/block_checks.h"
#include "frame/records.h"
#include "run/run_figures.h"

namespace vorl {

struct BlockDone {
  uint64_t Index = 0;           // over all streams, from 0
  uint64_t OriginalOffset = 0;  // of its first byte
  uint64_t OriginalLength = 0;
  uint64_t PackedLength = 0;  // its record and body
  uint32_t PathCuts = 0;      // the "*" marks of its model
  uint64_t CopiedBytes = 0;   // original bytes its copies restore
  uint32_t Copies = 0;
  RunFigures Figures;
};

// A block written from `record`, the `index`th of all streams, its first
// byte at `originalOffset`.
inline BlockDone DoneOf(uint64_t index, uint64_t originalOffset, const BlockRecord& record, uint32_t pathCuts,
                        uint32_t copies, const RunFigures& figures) {
  return BlockDone{index,  originalOffset, record.OriginalLength, PackedSize(record), pathCuts, CopiedBytes(record),
                   copies, figures};
}

struct BlockEvents {
  // Original bytes coded so far over all blocks; called on the caller's thread
  // every ProgressInterval bytes or so, at most a few times a second. False
  // stops the run, the blocks being coded too, with StatusCancelled.
  bool (*Progress)(void* context, uint64_t bytesDone) = nullptr;
  void (*Written)(void* context, const BlockDone& block) = nullptr;
  void* Context = nullptr;
};

struct BlockTotals {
  uint64_t OriginalBytes = 0;
  uint64_t PackedBytes = 0;  // the whole packed file
  uint64_t Blocks = 0;
  uint32_t ThreadsRan = 0;  // the most blocks ever in flight at once
  // The memory of the models in flight at their peak: the largest memory
  // figures of as many blocks as ran at once, added up.
  uint64_t PeakMemory = 0;
  uint64_t CopiedBytes = 0;  // original bytes that copies restore; the others are modelled
  uint64_t Copies = 0;
  // How long the blocks took to code: added up, and the longest one. The
  // wall time of a run is at best the larger of the sum over the threads and
  // the longest.
  uint64_t WorkMs = 0, SlowestMs = 0;
  RunFigures Figures;  // summed over the blocks
};

// A block has been written: it joins the totals, its model's memory joins
// those the peak is taken from, and the caller hears of it.
inline void TallyWritten(BlockTotals& totals, std::vector<uint64_t>& memory, const BlockDone& d,
                         const BlockEvents& events) {
  totals.OriginalBytes += d.OriginalLength;
  totals.CopiedBytes += d.CopiedBytes;
  totals.Copies += d.Copies;
  totals.Blocks++;
  AddFigures(totals.Figures, d.Figures);
  memory.push_back(d.Figures.MemoryInUse);
  if (events.Written != nullptr) events.Written(events.Context, d);
}

}  // namespace vorl
