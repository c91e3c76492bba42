// Poisoning of the block allocator's arena in the sanitizer build: blocks on
// the free lists, the untouched part of the region and what the reserved range
// has opened ahead of the last SuperBlock are poisoned, blocks handed out are
// not, and a read of a freed block or of untouched memory is reported. Built
// only with the sanitizers.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <memory>
#include <string>

#include "alloc/block_allocator.h"
#include "allocator_support.h"

using namespace vorl;

namespace {

using vorltest::MiB;
using vorltest::StartedAllocator;

bool Addressable(const uint8_t* p, size_t n) {
  return __asan_region_is_poisoned(const_cast<uint8_t*>(p), n) == nullptr;
}
bool Poisoned(const uint8_t* p) { return __asan_address_is_poisoned(p) != 0; }

TEST(ArenaPoisoning, BlocksInUseAreAddressableAndFreeOrUntouchedBytesAreNot) {
  auto a = StartedAllocator();
  const uint8_t* superBlock = a->SuperBlocks[0];
  EXPECT_TRUE(Poisoned(superBlock));
  EXPECT_TRUE(Poisoned(superBlock + SuperBlockSize - 1));
  // The range opens whole 2 MiB extents, wherever the system placed it: what
  // it opened behind the SuperBlock holds none yet.
  const uint8_t* ahead = a->Range.Base + a->Range.Committed;
  const uint8_t* opened = a->Range.Base + a->Range.Accessible;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(opened) % (2 * MiB), 0u);
  if (ahead < opened) {
    EXPECT_TRUE(Poisoned(ahead));
    EXPECT_TRUE(Poisoned(opened - 1));
  }

  // Three nodes side by side, then a list: each handed out whole; the next byte of the region is untouched.
  Ref first = AllocBlock(*a, 18), middle = AllocBlock(*a, 18), last = AllocBlock(*a, 18), list = AllocBlock(*a, 27);
  for (Ref r : {first, middle, last}) EXPECT_TRUE(Addressable(a->At(r), 18));
  EXPECT_TRUE(Addressable(a->At(list), 27));
  EXPECT_TRUE(Poisoned(a->BumpPointer));

  // The middle one freed: poisoned up to the granule it shares with the next
  // block, its link included; its neighbours stay in use.
  FreeBlock(*a, middle, 18);
  const uint8_t* freed = a->At(middle);
  const uint8_t* sharedGranule =
      reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(a->At(last)) & ~uintptr_t{7});
  for (const uint8_t* p = freed; p < sharedGranule; p++) ASSERT_TRUE(Poisoned(p)) << "byte " << (p - freed);
  EXPECT_TRUE(Addressable(a->At(first), 18));
  EXPECT_TRUE(Addressable(a->At(last), 18));

  // A block of another class that is freed and taken again, and the freed node taken again: whole.
  FreeBlock(*a, list, 27);
  EXPECT_TRUE(Poisoned(a->At(list)));
  EXPECT_EQ(AllocBlock(*a, 27), list);
  EXPECT_TRUE(Addressable(a->At(list), 27));
  EXPECT_EQ(AllocBlock(*a, 16), middle);
  EXPECT_TRUE(Addressable(freed, 18));

  // A block that straddles two adjacent SuperBlocks, and the untouched rest of the second.
  while (a->BytesLeft >= 9) AllocBlock(*a, 9);
  Ref straddling = AllocBlock(*a, 18);
  ASSERT_EQ(a->SuperBlockCount, 2u);
  EXPECT_TRUE(Addressable(a->At(straddling), 18));
  EXPECT_TRUE(Poisoned(a->BumpPointer));
  EXPECT_TRUE(Poisoned(a->SuperBlocks[1] + SuperBlockSize - 1));

  // Given back, the addresses start afresh for whatever is mapped there next.
  ReleaseAll(*a);
  EXPECT_TRUE(Addressable(superBlock, opened - superBlock));
}

// A read that poisoning which does nothing would let through.
TEST(ArenaPoisoningDeathTest, ReadsOfFreedAndUntouchedMemoryAreReported) {
  struct Case {
    const char* Name;
    const uint8_t* (*Where)(BlockAllocator& a);
  };
  const Case cases[] = {
      {"a freed block",
       [](BlockAllocator& a) -> const uint8_t* {
         Ref node = AllocBlock(a, 18);
         AllocBlock(a, 18);
         FreeBlock(a, node, 18);
         return a.At(node);
       }},
      {"the untouched tail of a SuperBlock",
       [](BlockAllocator& a) -> const uint8_t* {
         AllocBlock(a, 18);
         return a.BumpPointer + 100;
       }},
      {"the range ahead of the last SuperBlock",
       [](BlockAllocator& a) -> const uint8_t* {
         // The extent the range opened last ends right behind the SuperBlocks
         // only where the system placed the range so; one more opens another.
         if (a.Range.Accessible == a.Range.Committed) NewSuperBlock(a);
         return a.Range.Base + a.Range.Committed + 9;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto a = StartedAllocator();
    const volatile uint8_t* p = c.Where(*a);
    EXPECT_DEATH(static_cast<void>(*p), "AddressSanitizer: use-after-poison");
  }
}

}  // namespace
