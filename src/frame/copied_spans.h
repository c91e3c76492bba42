// The stretches of a stream that copies restore, in stream order: a copy's
// source must lie clear of them (copies never chain), so that every restored
// byte is a literal byte or one copy of one, and a block's original bytes are
// bounded by its literal bytes times its copies. Spans are added in
// ascending, non-overlapping order, as copies come.
#pragma once
#include <cstdint>
#include <deque>

namespace vorl {

class CopiedSpans {
 public:
  // A copy of block `block` restores [from, to), which comes next: from is
  // at or after every earlier span's end.
  void Add(uint64_t from, uint64_t to, uint64_t block);
  // Whether a span meets [from, to); if so, *first is the first byte of
  // [from, to) that it holds and *block the block that restores it.
  bool Meets(uint64_t from, uint64_t to, uint64_t* first, uint64_t* block) const;
  // Forgets the spans that end at or before `offset`: no source reaches them.
  void DropBefore(uint64_t offset);
  void Clear() { Spans.clear(); }

 private:
  struct Span {
    uint64_t From, To, Block;
  };
  std::deque<Span> Spans;
};

}  // namespace vorl
