#include "blocks/block_builder.h"

#include <algorithm>
#include <cassert>

namespace vorl {

namespace {

// Where a run's bytes are made from its pattern: many patterns at a time.
constexpr uint64_t RunBufferSize = 16384;
static_assert(RunBufferSize >= 2 * MaxRunDistance, "a run's buffer holds its pattern twice");

}  // namespace

BlockBuilder::BlockBuilder(uint32_t blockSize, Ready ready, void* context)
    : BlockSize(blockSize),
      MaxOriginal(MaxOriginalPerBlockSize * blockSize),
      Hand(ready),
      Context(context),
      Open(new BuiltBlock) {}

void BlockBuilder::Close() {
  Open->OriginalChecksum = Open->Original.Value();
  const uint64_t end = Open->Start + Open->OriginalLength;
  Hand(Context, std::move(Open));
  Open.reset(new BuiltBlock);
  Open->Start = end;
}

void BlockBuilder::AddLiteral(const uint8_t* bytes, uint64_t n) {
  BuiltBlock& b = *Open;
  b.Literal.insert(b.Literal.end(), bytes, bytes + n);
  b.Original.Add(bytes, n);
  b.OriginalLength += n;
}

void BlockBuilder::Take(const Segment& s, const uint8_t* literal, const RepeatFinder& finder) {
  if (!s.Copy) {
    for (uint64_t left = s.Length; left > 0;) {
      const BuiltBlock& b = *Open;
      const uint64_t n = std::min({left, BlockSize - b.Literal.size(), MaxOriginal - b.OriginalLength});
      AddLiteral(literal, n);
      literal += n;
      left -= n;
      CloseIfFull();
    }
    return;
  }
  // A copy: pieces of it in each block it reaches. A piece too short to pay
  // for its entry is literal bytes instead; so is a run's pattern again at
  // the start of each block after its first, where its source would
  // otherwise be its own bytes in another block.
  const uint64_t distance = s.Destination - s.Source;
  const bool run = s.Length > distance;
  uint64_t left = s.Length, destination = s.Destination;
  uint64_t seed = 0;  // bytes of the run's pattern still to put literally
  // The copy's bytes [at, at + n): a run's from its pattern, repeated to
  // fill a buffer of whole patterns, others from the stage's window.
  uint8_t repeats[RunBufferSize];
  const uint64_t filled = run ? RunBufferSize - RunBufferSize % distance : 0;
  for (uint64_t i = 0; i < filled; i++) repeats[i] = literal[i % distance];
  auto bytesOf = [&](uint64_t at, uint64_t n, void (*take)(void*, const uint8_t*, size_t), void* context) {
    if (!run) return finder.Recent(at, n, take, context);
    for (uint64_t done = 0; done < n;) {
      const uint64_t phase = (at + done - s.Destination) % distance;
      const uint64_t k = std::min(n - done, filled - phase);
      take(context, repeats + phase, static_cast<size_t>(k));
      done += k;
    }
  };
  while (left > 0) {
    BuiltBlock& b = *Open;
    const uint64_t originalRoom = MaxOriginal - b.OriginalLength;
    const uint64_t literalRoom = BlockSize - b.Literal.size();
    uint64_t n = std::min(left, originalRoom);
    if (seed > 0 || n < MinCopyPiece) {
      n = std::min({n, literalRoom, seed > 0 ? seed : n});
      bytesOf(
          destination, n,
          [](void* self, const uint8_t* p, size_t k) { static_cast<BlockBuilder*>(self)->AddLiteral(p, k); }, this);
      seed -= std::min(seed, n);
    } else {
      b.Copies.push_back(CopyEntry{static_cast<uint32_t>(b.Literal.size()), n, destination - distance});
      bytesOf(
          destination, n, [](void* sum, const uint8_t* p, size_t k) { static_cast<ChecksumStream*>(sum)->Add(p, k); },
          &b.Original);
      b.OriginalLength += n;
    }
    destination += n;
    left -= n;
    if (CloseIfFull() && run) seed = std::min(distance, left);
  }
}

bool BlockBuilder::CloseIfFull() {
  const BuiltBlock& b = *Open;
  if (b.Literal.size() != BlockSize && b.OriginalLength != MaxOriginal) return false;
  Close();
  return true;
}

void BlockBuilder::Finish() {
  if (Open->OriginalLength > 0) Close();
}

void BlockBuilder::Emit(void* link, const Segment& s, const uint8_t* literal) {
  auto& l = *static_cast<Link*>(link);
  l.Builder->Take(s, literal, *l.Finder);
}

uint64_t BlockBuilder::OpenStart(void* link) { return static_cast<Link*>(link)->Builder->Open->Start; }

}  // namespace vorl
