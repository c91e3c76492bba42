#include "repeats/fragment_table.h"

#include <xxhash.h>

#include <cassert>
#include <new>

namespace vorl {

FragmentDigest Xxh3FragmentDigest(const uint8_t* bytes, size_t length) {
  XXH128_hash_t h = XXH3_128bits(bytes, length);
  return FragmentDigest{h.low64, h.high64};
}

// Doubles from one bucket until the entries fit: 5 entries give 8 slots, hence 2 buckets and a
// BucketMask of 1.
uint64_t FragmentTable::SlotCount(uint64_t entries) {
  if (entries == 0) return 0;
  uint64_t slots = FragmentBucketSlots;
  while (slots < entries) slots <<= 1;
  return slots;
}

FragmentTable::FragmentTable(uint64_t entries) : SlotTotal(SlotCount(entries)) {
  if (SlotTotal == 0) return;
  // The trailing () zeroes the slots, so each starts with Length 0, the empty mark.
  Slots.reset(new (std::nothrow) FragmentSlot[SlotTotal]());
  BucketMask = SlotTotal / FragmentBucketSlots - 1;
}

bool FragmentTable::Find(const FragmentDigest& digest, uint32_t length, uint64_t* position) const {
  assert(SlotTotal != 0);
  const FragmentSlot* bucket = Bucket(digest);
  uint32_t check = static_cast<uint32_t>(digest.High);
  for (size_t i = 0; i < FragmentBucketSlots; ++i) {
    if (bucket[i].Length == length && bucket[i].Check == check) {
      *position = bucket[i].Position;
      return true;
    }
  }
  return false;
}

void FragmentTable::Insert(const FragmentDigest& digest, uint32_t length, uint64_t position) {
  assert(SlotTotal != 0 && length != 0);
  FragmentSlot* bucket = Bucket(digest);
  uint32_t check = static_cast<uint32_t>(digest.High);
  FragmentSlot* victim = &bucket[0];
  for (size_t i = 0; i < FragmentBucketSlots; ++i) {
    FragmentSlot& s = bucket[i];
    if (s.Length == length && s.Check == check) {
      victim = &s;
      break;
    }
    // An empty victim is kept, but the scan goes on because a match may follow. With positions 50,
    // 20, 70, 30 and no match, 20 is replaced.
    if (victim->Length != 0 && (s.Length == 0 || s.Position < victim->Position)) victim = &s;
  }
  *victim = FragmentSlot{position, check, length};
}

}  // namespace vorl
