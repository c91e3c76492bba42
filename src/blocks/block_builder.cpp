/*
 * Segments arrive through Emit, which unpacks its link and calls Take. Take spreads a segment over
 * as many blocks as it needs, and Close passes each full one to the callback, which then owns it,
 * and opens an empty one. Finish must follow the last segment, or a partly filled block is not
 * handed on.
 */
#include "blocks/block_builder.h"

#include <algorithm>

BlockBuilder::BlockBuilder(uint32_t blockSize, Ready ready, void* context)
    : BlockSize(blockSize),
      MaxOriginal(MaxOriginalPerBlockSize * blockSize),
      Hand(ready),
      Context(context),
      Open(new BuiltBlock) {}

void BlockBuilder::Close() {
  Open->OriginalChecksum = Open->Original.Value();
  Hand(Context, std::move(Open));
  Open.reset(new BuiltBlock);
}

void BlockBuilder::Take(const Segment& s, const uint8_t* literal, const RepeatFinder& finder) {
  uint64_t left = s.Length, destination = s.Destination, source = s.Source;
  while (left > 0) {
    BuiltBlock& b = *Open;
    uint64_t room = s.Copy ? MaxOriginal - b.OriginalLength
                           : std::min<uint64_t>(BlockSize - b.Literal.size(), MaxOriginal - b.OriginalLength);
    uint64_t n = std::min(left, room);
    if (s.Copy) {
      b.Copies.push_back(CopyEntry{static_cast<uint32_t>(b.Literal.size()), n, source});
      finder.Recent(
          destination, n, [](void* sum, const uint8_t* p, size_t k) { static_cast<ChecksumStream*>(sum)->Add(p, k); },
          &b.Original);
      source += n;
    } else {
      b.Literal.insert(b.Literal.end(), literal, literal + n);
      b.Original.Add(literal, n);
      literal += n;
    }
    b.OriginalLength += n;
    destination += n;
    left -= n;
    // Closing a full block at once leaves room for the next round, which must take b anew because
    // Close gives the block away.
    if (b.Literal.size() == BlockSize || b.OriginalLength == MaxOriginal) Close();
  }
}

void BlockBuilder::Finish() {
  if (Open->OriginalLength > 0) Close();
}

void BlockBuilder::Emit(void* link, const Segment& s, const uint8_t* literal) {
  auto& l = *static_cast<Link*>(link);
  l.Builder->Take(s, literal, *l.Finder);
}
