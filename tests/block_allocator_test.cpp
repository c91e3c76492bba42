// Block allocator: size classes, per-class LIFO free lists, the SuperBlock
// region (growing over adjacent SuperBlocks, abandoning the remainder of a
// non-adjacent one), the memory accounting behind MemoryFull, and the fatal
// conditions of the SuperBlock table and of the system's refusal.
#include "alloc/block_allocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "allocator_support.h"
#include "platform/reserved_range.h"

using namespace vorl;

namespace {

using vorltest::MiB;
using vorltest::StartedAllocator;

// Cuts 9-byte blocks from the region until fewer than 9 bytes are left;
// returns what is left.
uint32_t DrainWithSmallBlocks(BlockAllocator& a) {
  while (a.BytesLeft >= 9) AllocBlock(a, 9);
  return a.BytesLeft;
}

TEST(BlockAllocatorSizes, RequestSizesMapToClassesAndBlockSizes) {
  struct Case {
    uint32_t Request, Class, Block;
  };
  const Case cases[] = {
      {0, 0, 9},     {1, 0, 9},     {9, 0, 9},   {10, 256, 12},     {11, 256, 12},     {12, 256, 12},
      {13, 257, 14}, {14, 257, 14}, {15, 1, 18}, {16, 1, 18},       {17, 1, 18},       {18, 1, 18},
      {19, 2, 27},   {27, 2, 27},   {28, 3, 36}, {2295, 254, 2295}, {2296, 255, 2304}, {2304, 255, 2304},
  };
  auto a = StartedAllocator();
  for (const Case& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.Request));
    EXPECT_EQ(SizeClassOf(c.Request), c.Class);
    EXPECT_EQ(ClassSizeOf(c.Request), c.Block);
    // Two blocks cut in a row from the region lie exactly one block size apart.
    uint32_t left = a->BytesLeft;
    Ref first = AllocBlock(*a, c.Request);
    Ref second = AllocBlock(*a, c.Request);
    EXPECT_EQ(second - first, c.Block);
    EXPECT_EQ(left - a->BytesLeft, 2 * c.Block);
  }
  EXPECT_EQ(a->SuperBlockCount, 1u);
  EXPECT_EQ(a->BytesInFreeLists, 0u);
}

TEST(BlockAllocatorFreeLists, FreedBlockIsReusedByTheNextRequestOfItsClassOnly) {
  auto a = StartedAllocator();
  Ref small1 = AllocBlock(*a, 9);
  Ref small2 = AllocBlock(*a, 0);
  Ref path = AllocBlock(*a, 12);
  Ref node = AllocBlock(*a, 18);
  Ref record = AllocBlock(*a, 14);

  FreeBlock(*a, small1, 9);
  FreeBlock(*a, small2, 0);  // a request of 0 bytes was a 9-byte block
  EXPECT_EQ(a->BytesInFreeLists, 18u);
  FreeBlock(*a, path, 11);
  FreeBlock(*a, node, 16);
  FreeBlock(*a, record, 13);
  EXPECT_EQ(a->BytesInFreeLists, 18u + 12 + 18 + 14);

  // Requests of classes with no free block are cut from the region, even when
  // a block of another class (of a different or even the same size) is free.
  uint32_t left = a->BytesLeft;
  Ref bumped = a->RefOf(a->BumpPointer);
  EXPECT_EQ(AllocBlock(*a, 19), bumped);         // class 2
  EXPECT_EQ(AllocBlock(*a, 2304), bumped + 27);  // class 255
  EXPECT_EQ(left - a->BytesLeft, 27u + 2304);
  EXPECT_EQ(a->BytesInFreeLists, 62u);

  // Each class hands back its own blocks, the last freed first.
  EXPECT_EQ(AllocBlock(*a, 5), small2);
  EXPECT_EQ(a->BytesInFreeLists, 53u);
  EXPECT_EQ(AllocBlock(*a, 10), path);
  EXPECT_EQ(AllocBlock(*a, 14), record);
  EXPECT_EQ(AllocBlock(*a, 15), node);
  EXPECT_EQ(AllocBlock(*a, 0), small1);
  EXPECT_EQ(a->BytesInFreeLists, 0u);
  EXPECT_EQ(left - a->BytesLeft, 27u + 2304);  // reuse does not touch the region

  // With the lists empty, the region serves again.
  Ref next = a->RefOf(a->BumpPointer);
  EXPECT_EQ(AllocBlock(*a, 9), next);
}

TEST(BlockAllocatorAccounting, CountersFromLoadThroughStartAndHeapBlocks) {
  auto a = std::make_unique<BlockAllocator>();
  EXPECT_EQ(a->StaticBytes, 132104u);
  EXPECT_EQ(a->BytesObtained, 0u);
  EXPECT_EQ(a->SuperBlockCount, 0u);

  StartAllocator(*a, 30 * MiB);
  EXPECT_EQ(a->StaticBytes, 23743448u);
  EXPECT_EQ(a->MemoryLimit, 30 * MiB);
  EXPECT_EQ(a->SuperBlockCount, 1u);
  EXPECT_EQ(a->BytesObtained, 65536u);
  EXPECT_EQ(a->BytesObtainedExact, 65536u);
  EXPECT_EQ(a->BytesLeft, 65536u);
  EXPECT_EQ(a->Base, a->SuperBlocks[0]);
  EXPECT_EQ(a->BumpPointer, a->Base);
  EXPECT_EQ(a->MAllocBlockCount, 0u);

  // A heap block costs its size plus 8 bytes of bookkeeping.
  void* block = NewMAllocBlock(*a, 1000);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 1000);
  EXPECT_EQ(a->BytesObtained, 65536u + 1008);
  EXPECT_EQ(a->MAllocBlockCount, 1u);
  NewMAllocBlock(*a, 0);
  EXPECT_EQ(a->BytesObtained, 65536u + 1008 + 8);
  EXPECT_EQ(a->BytesObtainedExact, 65536u + 1008 + 8);
  EXPECT_EQ(a->MAllocBlockCount, 2u);

  // Blocks cut from a SuperBlock change only BytesLeft.
  AllocBlock(*a, 18);
  EXPECT_EQ(a->BytesLeft, 65536u - 18);
  EXPECT_EQ(a->BytesObtained, 65536u + 1016);

  // MemoryFull: memory in use (obtained plus static) at or above the limit.
  uint32_t inUse = a->BytesObtained + a->StaticBytes;
  a->MemoryLimit = inUse + 1;
  EXPECT_FALSE(UpdateMemoryFull(*a));
  EXPECT_FALSE(a->MemoryFull);
  a->MemoryLimit = inUse;
  EXPECT_TRUE(UpdateMemoryFull(*a));
  EXPECT_TRUE(a->MemoryFull);
}

TEST(BlockAllocatorAccounting, LimitsBelow23MiBAreFullBeforeAnyModel) {
  EXPECT_TRUE(UpdateMemoryFull(*StartedAllocator(22 * MiB)));
  EXPECT_FALSE(UpdateMemoryFull(*StartedAllocator(23 * MiB)));
}

TEST(BlockAllocatorAccounting, MemoryFullTestDoesNotWrapAround) {
  auto a = StartedAllocator(2047u * MiB);
  // Obtained bytes whose 32-bit figure has wrapped to almost nothing.
  a->BytesObtainedExact = (uint64_t{1} << 32) + 65536;
  a->BytesObtained = 65536;
  EXPECT_TRUE(UpdateMemoryFull(*a));
  // Obtained bytes that fit in 32 bits, but not once the static arrays are added.
  a->BytesObtainedExact = 0xFFFFFFF0u;
  a->BytesObtained = 0xFFFFFFF0u;
  EXPECT_TRUE(UpdateMemoryFull(*a));
  a->BytesObtainedExact = a->BytesObtained = 65536;
  EXPECT_FALSE(UpdateMemoryFull(*a));
}

TEST(BlockAllocatorRegion, BlockStraddlesAnAdjacentSuperBlockWithNothingAbandoned) {
  auto a = StartedAllocator();
  ASSERT_EQ(DrainWithSmallBlocks(*a), 7u);  // 65536 = 7281 · 9 + 7
  Ref straddling = AllocBlock(*a, 18);
  ASSERT_EQ(a->SuperBlockCount, 2u);
  EXPECT_EQ(a->SuperBlocks[1], a->SuperBlocks[0] + SuperBlockSize);
  EXPECT_EQ(straddling, 65529u);
  EXPECT_EQ(a->BytesLeft, 7u + 65536 - 18);
  EXPECT_EQ(a->BytesInFreeLists, 0u);
  EXPECT_EQ(a->BytesObtained, 2u * 65536);
  std::memset(a->At(straddling), 0x5A, 18);  // both SuperBlocks are writable
  EXPECT_EQ(AllocBlock(*a, 9), 65547u);
}

// SuperBlocks from an area of our own, with a gap after the first one.
struct GappedPages {
  static constexpr int Slots = 4;
  uint8_t* Area = nullptr;
  int Order[3] = {0, 2, 3};  // the second SuperBlock does not follow the first
  int Served = 0;

  GappedPages() {
    void* p = mmap(nullptr, size_t{SuperBlockSize} * Slots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Area = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~GappedPages() {
    if (Area != nullptr) munmap(Area, size_t{SuperBlockSize} * Slots);
  }
  static uint8_t* Obtain(void* context) {
    auto* g = static_cast<GappedPages*>(context);
    return g->Served < 3 ? g->Area + size_t{SuperBlockSize} * g->Order[g->Served++] : nullptr;
  }
  static void Release(void*, uint8_t*) {}
  static uint8_t* Scratch(void* context) { return static_cast<GappedPages*>(context)->Area + SuperBlockSize; }
};

TEST(BlockAllocatorRegion, RemainderOfANonAdjacentRegionIsAbandoned) {
  GappedPages pages;  // outlives the allocator
  ASSERT_NE(pages.Area, nullptr);
  auto a = std::make_unique<BlockAllocator>();
  a->Pages = PageSource{GappedPages::Obtain, GappedPages::Release, &pages, GappedPages::Scratch};
  StartAllocator(*a, 2047u * MiB);
  ASSERT_EQ(a->Base, pages.Area);

  ASSERT_EQ(DrainWithSmallBlocks(*a), 7u);
  Ref moved = AllocBlock(*a, 18);
  EXPECT_EQ(a->SuperBlockCount, 2u);
  EXPECT_EQ(moved, 2u * 65536);  // the start of the new SuperBlock
  EXPECT_EQ(a->BytesInFreeLists, 7u);
  EXPECT_EQ(a->BytesLeft, 65536u - 18);
  EXPECT_EQ(a->BytesObtained, 2u * 65536);

  // The third SuperBlock follows the second: the region grows again, and the
  // comparison is with the end of the last SuperBlock, not of the first.
  ASSERT_EQ(DrainWithSmallBlocks(*a), 7u);  // 65518 = 7279 · 9 + 7
  Ref straddling = AllocBlock(*a, 18);
  EXPECT_EQ(a->SuperBlockCount, 3u);
  EXPECT_EQ(straddling, 2u * 65536 + 65529);
  EXPECT_EQ(a->BytesInFreeLists, 7u);
  EXPECT_EQ(a->BytesLeft, 7u + 65536 - 18);
}

// The reserved range hands out adjacent, writable pieces in order, across the
// 2 MiB extents it opens ahead of them, and refuses once the reservation is
// used up (here 5 MiB + 64 KiB, so the last extent is cut short by its end).
TEST(ReservedRangePieces, AdjacentWritableAndRefusedPastTheReservation) {
  constexpr size_t Piece = 65536, Reserve = 5 * MiB + Piece;
  ReservedRange range;
  uint8_t* first = nullptr;
  size_t pieces = 0;
  for (uint8_t* p; (p = CommitNext(range, Piece, Reserve)) != nullptr; pieces++) {
    if (first == nullptr) first = p;
    ASSERT_EQ(p, first + pieces * Piece);
    p[0] = 1;
    p[Piece - 1] = 2;
    ASSERT_EQ(range.Committed, (pieces + 1) * Piece);
    ASSERT_GE(range.Accessible, range.Committed);
    ASSERT_LE(range.Accessible, range.Size);
  }
  EXPECT_EQ(pieces, Reserve / Piece);
  EXPECT_EQ(range.Accessible, Reserve);
  EXPECT_EQ(first[Reserve - 1], 2);
  ReleaseRange(range);
  EXPECT_EQ(range.Base, nullptr);
}

// Every SuperBlock request gets the same page: lets the table be filled cheaply.
uint8_t SharedPage[SuperBlockSize];
uint8_t* ObtainShared(void*) { return SharedPage; }
uint8_t* Refuse(void*) { return nullptr; }
void ReleaseNothing(void*, uint8_t*) {}

TEST(BlockAllocatorRefusal, The32769thSuperBlockRequestIsRefused) {
  auto a = std::make_unique<BlockAllocator>();
  a->Pages = PageSource{ObtainShared, ReleaseNothing, nullptr, ObtainShared};
  ASSERT_TRUE(StartAllocator(*a, 2047u * MiB));
  for (uint32_t i = 1; i < MAX_SUPERBLOCK_COUNT; i++) ASSERT_NE(NewSuperBlock(*a), nullptr);
  ASSERT_EQ(a->SuperBlockCount, 32768u);
  ASSERT_EQ(a->BytesObtained, 0x80000000u);
  EXPECT_FALSE(a->Refusal.Failed());
  EXPECT_EQ(NewSuperBlock(*a), nullptr);
  EXPECT_EQ(a->Refusal.Status, -3);
  EXPECT_STREQ(a->Refusal.Message, "\nNewSuperBlock() failed: MAX_SUPERBLOCK_COUNT reached.");
  EXPECT_EQ(a->BytesObtained, 0x80000000u);
}

// A refused SuperBlock ends the run, but the request that met it is served
// from the scratch block, which lies apart from every record.
TEST(BlockAllocatorRefusal, RefusedSuperBlockServesTheScratchBlock) {
  auto a = StartedAllocator();
  ASSERT_EQ(DrainWithSmallBlocks(*a), 7u);
  a->Pages.Obtain = Refuse;
  Ref r = AllocBlock(*a, 18);  // more than the region holds: a new SuperBlock
  EXPECT_EQ(r, a->Scratch);
  EXPECT_EQ(a->Refusal.Status, StatusMemoryRefused);
  EXPECT_STREQ(a->Refusal.Message, "\nNewSuperBlock(): no mem for another SuperBlock.");
  EXPECT_EQ(a->BytesObtained, 131072u);  // the SuperBlock is counted before it is asked for
  std::memset(a->At(r), 0x5A, 2304);     // the largest request fits
  EXPECT_EQ(AllocBlock(*a, 2304), a->Scratch);
}

TEST(BlockAllocatorRefusal, RefusedHeapBlockGivesNull) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator aborts instead of returning null";
#endif
  auto a = StartedAllocator();
  EXPECT_EQ(NewMAllocBlock(*a, uint64_t{1} << 62), nullptr);
  EXPECT_EQ(a->Refusal.Status, StatusMemoryRefused);
  EXPECT_STREQ(a->Refusal.Message, "\nNewMAllocBlock: malloc returned NULL.");
}

}  // namespace
