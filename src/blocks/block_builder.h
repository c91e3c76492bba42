// Cuts the matching stage's segments into blocks. The literal bytes are
// joined, so that no copy cuts a model short: a block holds up to the block
// size of literal bytes as its payload, and beside it the list of the copies
// that fall inside its stretch of the original. A block closes once it holds
// the block size of literal bytes, or 8 times the block size of original
// bytes (a copy is cut there if need be), or at the end of the stream; a copy
// that follows a closed block belongs to the next one, so the copies after the
// last literal byte belong to the last block. The blocks depend on the
// segments and the block size only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/checksum.h"
#include "frame/records.h"
#include "repeats/repeat_finder.h"

struct BuiltBlock {
  std::vector<uint8_t> Literal;
  std::vector<CopyEntry> Copies;  // positions count the block's literal bytes before each
  uint64_t OriginalLength = 0;    // literal and copied bytes
  uint64_t OriginalChecksum = 0;  // set when the block closes
  ChecksumStream Original;        // of the original bytes so far
};

class BlockBuilder {
 public:
  using Ready = void (*)(void* context, std::unique_ptr<BuiltBlock> block);
  BlockBuilder(uint32_t blockSize, Ready ready, void* context);

  // Takes the next segment, as the stage emits it (a copy's bytes are read
  // from the stage's window, where they are while it is emitted).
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

 private:
  void Close();

  const uint32_t BlockSize;
  const uint64_t MaxOriginal;
  Ready Hand;
  void* Context;
  std::unique_ptr<BuiltBlock> Open;
};
