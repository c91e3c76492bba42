// One reserved stretch of address space from which the block allocator's
// SuperBlocks are committed in order, 64 KiB at a time. Because every new
// SuperBlock lies directly behind the previous one, the model can refer to
// its records by 32-bit offsets, and the allocator sees the same adjacency on
// the encoding and on the decoding side, whatever else the process allocates.
// The address space behind the pieces is opened to access ahead of them, a
// huge page's extent at a time, so that the system can back it with huge pages.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorl {

struct ReservedRange {
  size_t Wanted = 0;        // bytes to reserve on first use; 0: what the first commit asks
  uint8_t* Base = nullptr;  // start of the reservation, or null before the first commit
  size_t Size = 0;          // bytes reserved
  size_t Committed = 0;     // bytes committed from Base on
  size_t Accessible = 0;    // bytes readable and writable from Base on: Committed, up to the next 2 MiB boundary
};

// Commits the next `bytes` of the range (reserving Wanted bytes, or when that
// is 0 `reserve` bytes, on first use) and returns their address, or null when
// the system refuses.
uint8_t* CommitNext(ReservedRange& range, size_t bytes, size_t reserve);

// Commits the last `bytes` of a range already reserved and returns their
// address, or null when the system refuses.
uint8_t* CommitLast(ReservedRange& range, size_t bytes);

// Gives one committed piece back to the system.
void ReleasePiece(ReservedRange& range, uint8_t* piece, size_t bytes);

// Gives up the whole reservation.
void ReleaseRange(ReservedRange& range);

}  // namespace vorl
