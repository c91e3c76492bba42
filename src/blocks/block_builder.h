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
// Random literal bytes (literal_kind.h) are kept verbatim: judged a chunk at
// a time from each copy on, a run of random chunks of at least RandomRun
// bytes becomes a verbatim stretch of the open block (verbatim_list.h),
// which the payload holds as it is while the model codes the bytes around it
// as one sequence. Shorter runs stay with the bytes around them, as a
// stretch's entry and the context it breaks would cost more than modelling
// them. A long run after many modelled bytes of the open block begins a
// block (CutTiers): so long a run among so much else most likely starts
// other content (a tar of executables packs 0.7 % smaller so at 4 MiB
// blocks, and a file of text beside a compressed one is coded on two cores),
// while among little else it is one of an archive's compressed members,
// whose headers between them one model learns best; and the more a model
// has learned, the more a fresh one after the run would lose. The encoder
// stores a block that is all stretches. The blocks depend on the segments,
// the block size and RandomRun only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/checksum.h"
#include "frame/records.h"
#include "frame/verbatim_list.h"
#include "repeats/repeat_finder.h"

namespace vorl {

// A run begins a block once it is Run bytes long, and 1/CutShare of the
// open block's modelled bytes, after at least Modelled of them.
struct CutTier {
  uint64_t Run;
  uint64_t Modelled;
};
constexpr CutTier CutTiers[] = {{12u << 10, 256u << 10}, {64u << 10, 128u << 10}};
constexpr uint64_t CutShare = 64;

// Longer than a compact copy entry can be (MaxCompactEntrySize).
constexpr uint64_t MinCopyPiece = 32;
static_assert(MinCopyPiece > MaxCompactEntrySize, "a piece must restore more than its entry costs");

struct BuiltBlock {
  uint64_t Start = 0;  // stream offset of its first original byte
  std::vector<uint8_t> Literal;
  std::vector<CopyEntry> Copies;          // positions count the block's literal bytes before each
  std::vector<VerbatimStretch> Verbatim;  // of its literal bytes, kept out of its model
  uint64_t VerbatimBytes = 0;             // in those stretches
  uint64_t OriginalLength = 0;            // literal and copied bytes
  uint64_t OriginalChecksum = 0;          // set when the block closes
  ChecksumStream Original;                // of the original bytes so far
};

class BlockBuilder {
 public:
  using Ready = void (*)(void* context, std::unique_ptr<BuiltBlock> block);
  // A randomRun of 0 keeps no bytes verbatim.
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
  void AddLiteral(const uint8_t* bytes, uint64_t n, bool verbatim = false);
  // Into blocks, closing each when full.
  void PutLiteral(const uint8_t* bytes, uint64_t n, bool verbatim = false);
  void TakeLiteral(const uint8_t* bytes, uint64_t n);
  void Judge(const uint8_t* chunk);
  void PutHeld();
  void CloseIfAny();
  void Settle();  // before a copy, at the end: what waits to be judged or placed goes in the open block

  const uint32_t BlockSize;
  const uint64_t MaxOriginal;
  const uint32_t RandomRun;
  bool InVerbatim = false;     // the last chunks judged are a verbatim stretch
  std::vector<uint8_t> Chunk;  // literal bytes after the last copy not yet judged, fewer than KindChunk
  // Random chunks that follow other bytes, not yet RandomRun long: they
  // become a stretch if the run reaches it.
  std::vector<uint8_t> Held;
  Ready Hand;
  void* Context;
  std::unique_ptr<BuiltBlock> Open;
};

}  // namespace vorl
