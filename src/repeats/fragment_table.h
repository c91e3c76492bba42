// The digest table: where the latest literal occurrence of each fragment's
// content starts, found by the fragment's digest and length.
//
// A hit is only a candidate. Digests can collide (and can be made to collide),
// so the caller confirms the bytes before it copies anything; a lost or
// overwritten entry costs a copy, never correctness. The table is therefore
// a fixed-size cache: 4-way buckets of 16-byte slots (a bucket is one cache
// line), the bucket chosen by the digest's low word, the slot's Check holding
// 32 bits of its high word. An insert replaces the entry of the same digest
// and length (the newer occurrence is the one to copy from), else an empty
// slot, else the bucket's oldest entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorl {

struct FragmentDigest {
  uint64_t Low;
  uint64_t High;
};

// The digest of a fragment's bytes. Replaceable so that tests can use a weak
// one; the stage's default is XXH3-128.
using FragmentDigestFn = FragmentDigest (*)(const uint8_t* bytes, size_t length);
FragmentDigest Xxh3FragmentDigest(const uint8_t* bytes, size_t length);

struct FragmentSlot {
  uint64_t Position;  // the fragment's first byte, as an offset in the stream
  uint32_t Check;     // the digest's high word, low 32 bits
  uint32_t Length;    // the fragment's length; 0 marks an empty slot
};

constexpr size_t FragmentBucketSlots = 4;

class FragmentTable {
 public:
  // Room for at least `entries` fragments: a power of two of slots, one
  // bucket at least, or no table at all for 0 entries (then neither Find nor
  // Insert may be called). Ready() says whether the memory was obtained.
  explicit FragmentTable(uint64_t entries);
  bool Ready() const { return SlotTotal == 0 || Slots != nullptr; }

  // The position stored for this digest and length, if any.
  bool Find(const FragmentDigest& digest, uint32_t length, uint64_t* position) const;
  void Insert(const FragmentDigest& digest, uint32_t length, uint64_t position);

  static uint64_t SlotCount(uint64_t entries);
  static uint64_t MemoryBytes(uint64_t entries) { return SlotCount(entries) * sizeof(FragmentSlot); }

 private:
  FragmentSlot* Bucket(const FragmentDigest& digest) const {
    return &Slots[(digest.Low & BucketMask) * FragmentBucketSlots];
  }

  std::unique_ptr<FragmentSlot[]> Slots;
  uint64_t SlotTotal = 0;
  uint64_t BucketMask = 0;
};

}  // namespace vorl
