#include "blocks/block_builder.h"

#include <algorithm>
#include <cassert>

#include "blocks/literal_kind.h"

namespace vorl {

namespace {

// Where a run's bytes are made from its pattern: many patterns at a time.
constexpr uint64_t RunBufferSize = 16384;
static_assert(RunBufferSize >= 2 * MaxRunDistance, "a run's buffer holds its pattern twice");

}  // namespace

BlockBuilder::BlockBuilder(uint32_t blockSize, uint32_t randomRun, Ready ready, void* context)
    : BlockSize(blockSize),
      MaxOriginal(MaxOriginalPerBlockSize * blockSize),
      RandomRun(randomRun),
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

void BlockBuilder::AddLiteral(const uint8_t* bytes, uint64_t n, bool verbatim) {
  BuiltBlock& b = *Open;
  if (verbatim && n > 0) {
    // Stretches that only a copy parts are one among the literal bytes.
    const uint32_t at = static_cast<uint32_t>(b.Literal.size());
    if (!b.Verbatim.empty() && b.Verbatim.back().Start + b.Verbatim.back().Length == at)
      b.Verbatim.back().Length += static_cast<uint32_t>(n);
    else
      b.Verbatim.push_back({at, static_cast<uint32_t>(n)});
    b.VerbatimBytes += n;
  }
  b.Literal.insert(b.Literal.end(), bytes, bytes + n);
  b.Original.Add(bytes, n);
  b.OriginalLength += n;
}

void BlockBuilder::PutLiteral(const uint8_t* bytes, uint64_t n, bool verbatim) {
  for (uint64_t left = n; left > 0;) {
    const BuiltBlock& b = *Open;
    const uint64_t k = std::min({left, BlockSize - b.Literal.size(), MaxOriginal - b.OriginalLength});
    AddLiteral(bytes, k, verbatim);
    bytes += k;
    left -= k;
    CloseIfFull();
  }
}

void BlockBuilder::CloseIfAny() {
  if (Open->OriginalLength > 0) Close();
}

void BlockBuilder::PutHeld() {
  PutLiteral(Held.data(), Held.size(), Held.size() >= RandomRun);
  Held.clear();
}

void BlockBuilder::Judge(const uint8_t* chunk) {
  if (!LooksRandom(chunk)) {
    InVerbatim = false;
    PutHeld();
    PutLiteral(chunk, KindChunk);
    return;
  }
  if (InVerbatim) return PutLiteral(chunk, KindChunk, true);
  Held.insert(Held.end(), chunk, chunk + KindChunk);
  if (Held.size() < RandomRun) return;
  const BuiltBlock& b = *Open;
  const uint64_t modelled = b.Literal.size() - b.VerbatimBytes;
  // The shortest run that begins a block after this many modelled bytes:
  // the more the open block's model has learned, the longer the run must be
  // to pay for a model that starts afresh after it.
  uint64_t cut = UINT64_MAX;
  for (const CutTier& t : CutTiers)
    if (modelled >= t.Modelled) cut = std::min(cut, std::max(t.Run, modelled / CutShare));
  if (cut != UINT64_MAX) {
    if (Held.size() < cut) return;
    CloseIfAny();
  }
  InVerbatim = true;
  PutHeld();
}

void BlockBuilder::TakeLiteral(const uint8_t* bytes, uint64_t n) {
  if (RandomRun == 0) return PutLiteral(bytes, n);
  while (n > 0) {
    if (Chunk.empty() && n >= KindChunk) {
      Judge(bytes);
      bytes += KindChunk;
      n -= KindChunk;
      continue;
    }
    const uint64_t k = std::min<uint64_t>(n, KindChunk - Chunk.size());
    Chunk.insert(Chunk.end(), bytes, bytes + k);
    bytes += k;
    n -= k;
    if (Chunk.size() == KindChunk) {
      Judge(Chunk.data());
      Chunk.clear();
    }
  }
}

void BlockBuilder::Settle() {
  PutHeld();
  PutLiteral(Chunk.data(), Chunk.size());
  Chunk.clear();
}

void BlockBuilder::Take(const Segment& s, const uint8_t* literal, const RepeatFinder& finder) {
  if (!s.Copy) return TakeLiteral(literal, s.Length);
  Settle();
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
  Settle();
  CloseIfAny();
}

void BlockBuilder::Emit(void* link, const Segment& s, const uint8_t* literal) {
  auto& l = *static_cast<Link*>(link);
  l.Builder->Take(s, literal, *l.Finder);
}

uint64_t BlockBuilder::OpenStart(void* link) {
  // Among random bytes no model predicts what a match repeats, and a copy
  // cuts no context worth keeping: every source is as good as another
  // block's. (A random run held back has not settled yet either.)
  const BlockBuilder& b = *static_cast<Link*>(link)->Builder;
  return b.InVerbatim || !b.Held.empty() ? UINT64_MAX : b.Open->Start;
}

}  // namespace vorl
