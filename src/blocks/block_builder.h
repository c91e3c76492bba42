// Cuts the matching stage's segments into blocks. The literal bytes are
// joined, so that no copy cuts a model short: a block holds up to the block
// size of literal bytes as its payload, and beside it the list of the copies
// that fall inside its stretch of the original. A block closes once it holds
// the block size of literal bytes, or 8 times the block size of original
// bytes (a copy is cut there if need be), or at the end of the stream; a copy
// that follows a closed block belongs to the next one, so the copies after the
// last literal byte belong to the last block. A piece of a copy shorter than
// MinCopyPiece is put as literal bytes, so that every entry restores more
// than it costs; a run cut by a block's end begins the next block with its
// pattern as literal bytes, the source of the rest of it there.
//
// Blocks are also cut where the literal bytes change kind (literal_kind.h),
// judged a chunk at a time from each copy on: a run of random chunks of at
// least RandomRun bytes, and of 1/RandomRunShare of the open block's literal
// bytes, begins a block of its own (shorter runs stay with the bytes around
// them, since a block's record and a model that starts afresh after them
// cost more than modelling them), and that block ends at the first chunk
// that is not random. The encoder then stores the random blocks and
// models the rest, each by what it is. The blocks depend on the segments,
// the block size and RandomRun only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/checksum.h"
#include "frame/records.h"
#include "repeats/repeat_finder.h"

namespace vorl {

constexpr uint64_t RandomRunShare = 64;

// Longer than a compact copy entry can be (MaxCompactEntrySize).
constexpr uint64_t MinCopyPiece = 32;
static_assert(MinCopyPiece > MaxCompactEntrySize, "a piece must restore more than its entry costs");

struct BuiltBlock {
  uint64_t Start = 0;  // stream offset of its first original byte
  std::vector<uint8_t> Literal;
  std::vector<CopyEntry> Copies;  // positions count the block's literal bytes before each
  uint64_t OriginalLength = 0;    // literal and copied bytes
  uint64_t OriginalChecksum = 0;  // set when the block closes
  ChecksumStream Original;        // of the original bytes so far
};

class BlockBuilder {
 public:
  using Ready = void (*)(void* context, std::unique_ptr<BuiltBlock> block);
  // A randomRun of 0 cuts no block by kind.
  BlockBuilder(uint32_t blockSize, uint32_t randomRun, Ready ready, void* context);

  // Takes the next segment, as the stage emits it (a copy's bytes are read
  // from the stage's window, where they are while it is emitted, a run's from
  // its pattern, `literal`).
  void Take(const Segment& s, const uint8_t* literal, const RepeatFinder& finder);
  // The stream has ended: the open block closes if it holds anything.
  void Finish();

  // A segment sink over a builder, for the stage's constructor; `finder` is
  // filled in once the stage exists.
  struct Link {
    BlockBuilder* Builder;
    const RepeatFinder* Finder;
  };
  static void Emit(void* link, const Segment& s, const uint8_t* literal);
  static uint64_t OpenStart(void* link);

 private:
  void Close();
  bool CloseIfFull();  // whether it closed
  void AddLiteral(const uint8_t* bytes, uint64_t n);
  void PutLiteral(const uint8_t* bytes, uint64_t n);  // into blocks, closing each when full
  void TakeLiteral(const uint8_t* bytes, uint64_t n);
  void Judge(const uint8_t* chunk);
  void PutHeld();
  void CloseIfAny();
  void Settle();  // before a copy, at the end: what waits to be judged or placed goes in the open block

  const uint32_t BlockSize;
  const uint64_t MaxOriginal;
  const uint32_t RandomRun;
  bool OpenRandom = false;     // the open block is a run of random chunks
  std::vector<uint8_t> Chunk;  // literal bytes after the last copy not yet judged, fewer than KindChunk
  // Random chunks that follow the open block's other bytes, not yet RandomRun
  // long: they begin a block of their own if the run reaches it.
  std::vector<uint8_t> Held;
  Ready Hand;
  void* Context;
  std::unique_ptr<BuiltBlock> Open;
};

}  // namespace vorl
