#include "alloc/block_allocator.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#if defined(VORL_ARENA_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace vorl {

namespace {

// The arena is one reserved range, which AddressSanitizer takes for memory in
// use all through. In the sanitizer build the allocator therefore poisons what
// no record holds: the blocks on the free lists, the untouched part of the
// region (and remainders abandoned for good), and what the reserved range has
// opened ahead of the last SuperBlock. A read or write there is then reported
// as use-after-poison; a block is unpoisoned when it is handed out.
//
// The sanitizer keeps one state per 8-byte granule, "the first k bytes are
// addressable" (k = 0..8), and blocks (9, 12, 14 or 9·k bytes) lie at any
// offset. Since every block is longer than a granule, a granule holds the end
// of at most one block and the start of at most one other:
//  - both in use, or the first in use and the second free, or both free: the
//    granule is poisoned exactly where the memory is not in use;
//  - the first free and the second in use: the granule must stay addressable,
//    so up to 7 bytes at the end of a free block (or of an abandoned
//    remainder) go unseen while the block behind it is in use, and still when
//    that block is freed, until the free one is handed out again.
// Within a block nothing is seen: a read past a list's entries that stays in
// the list's own block is a read of memory in use.
#if defined(VORL_ARENA_POISONING)
void Poison(const uint8_t* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Unpoison(const uint8_t* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void Poison(const uint8_t*, size_t) {}
inline void Unpoison(const uint8_t*, size_t) {}
#endif

// The range holds every SuperBlock the table can list, and behind them the scratch block.
constexpr size_t RangeSize = size_t{SuperBlockSize} * (MAX_SUPERBLOCK_COUNT + 1);

uint8_t* ObtainFromRange(void* context) {
  auto* range = static_cast<ReservedRange*>(context);
  // The last SuperBlock's worth of the range is the scratch block's.
  if (range->Base != nullptr && range->Size - range->Committed < 2 * size_t{SuperBlockSize}) return nullptr;
  const size_t accessible = range->Accessible;
  uint8_t* piece = CommitNext(*range, SuperBlockSize, RangeSize);
  // The range opens a whole extent ahead of the piece; none of it is a SuperBlock yet.
  if (piece != nullptr && range->Accessible > accessible)
    Poison(range->Base + range->Committed, range->Accessible - range->Committed);
  return piece;
}

uint8_t* ScratchFromRange(void* context) { return CommitLast(*static_cast<ReservedRange*>(context), SuperBlockSize); }

void ReleaseToRange(void* context, uint8_t* superBlock) {
  ReleasePiece(*static_cast<ReservedRange*>(context), superBlock, SuperBlockSize);
}

// A free block keeps the next free block of its class in its first four
// bytes. The link is written while the block is still in use, before it is
// poisoned whole, and read once the block is handed out again, so a free
// block is never addressable (writing a link into one is a double free).
inline void SetLink(BlockAllocator& a, Ref block, Ref next) { std::memcpy(a.At(block), &next, sizeof next); }

// Takes the head block of a free list, unpoisoned whole.
inline Ref TakeHead(BlockAllocator& a, Ref& head, uint32_t blockSize) {
  Ref block = head;
  Unpoison(a.At(block), blockSize);
  std::memcpy(&head, a.At(block), sizeof head);
  return block;
}

}  // namespace

BlockAllocator::BlockAllocator() {
  Pages = PageSource{ObtainFromRange, ReleaseToRange, &Range, ScratchFromRange};
  for (Ref& head : FreeList) head = NoFreeBlock;
}

BlockAllocator::~BlockAllocator() {
  ReleaseAll(*this);
  ReleaseRange(Range);
}

uint32_t SizeClassOf(uint32_t n) {
  if (n <= 9) return 0;
  if (n <= 12) return 256;
  if (n <= 14) return 257;
  return (n - 1) / 9;
}

uint32_t ClassSizeOf(uint32_t n) {
  uint32_t c = SizeClassOf(n);
  if (c == 256) return 12;
  if (c == 257) return 14;
  return 9 * (c + 1);
}

namespace {

constexpr const char* NoSuperBlockMessage = "\nNewSuperBlock(): no mem for another SuperBlock.";

}  // namespace

void ReserveForLimit(BlockAllocator& a, uint64_t bytes) {
  const uint64_t pieces = bytes / SuperBlockSize + 2;  // the part piece, and the scratch block
  a.Range.Wanted = pieces >= MAX_SUPERBLOCK_COUNT + 1 ? RangeSize : static_cast<size_t>(pieces * SuperBlockSize);
}

bool StartAllocator(BlockAllocator& a, uint32_t limitBytes) {
  a.MemoryLimit = limitBytes;
  a.MAllocBlockCount = 0;
  a.MAllocList = nullptr;
  a.BumpPointer = NewSuperBlock(a);
  a.Base = a.BumpPointer;
  a.BytesLeft = a.Base != nullptr ? SuperBlockSize : 0;
  a.StaticBytes += StaticBytesOfTables;
  if (a.Base == nullptr) return false;
  uint8_t* scratch = a.Pages.Scratch(a.Pages.Context);
  if (scratch == nullptr) {
    Fail(a.Refusal, StatusMemoryRefused, NoSuperBlockMessage);
    return false;
  }
  Unpoison(scratch, SuperBlockSize);  // whatever the range opened around it, refused requests write here
  a.Scratch = a.RefOf(scratch);
  return true;
}

uint8_t* NewSuperBlock(BlockAllocator& a) {
  if (a.SuperBlockCount >= MAX_SUPERBLOCK_COUNT) {
    Fail(a.Refusal, StatusBadHeader, "\nNewSuperBlock() failed: MAX_SUPERBLOCK_COUNT reached.");
    return nullptr;
  }
  a.BytesObtained += SuperBlockSize;
  a.BytesObtainedExact += SuperBlockSize;
  uint8_t* p = a.Pages.Obtain(a.Pages.Context);
  a.SuperBlocks[a.SuperBlockCount] = p;
  if (p == nullptr) {
    Fail(a.Refusal, StatusMemoryRefused, NoSuperBlockMessage);
    return nullptr;
  }
  a.SuperBlockCount += 1;
  Poison(p, SuperBlockSize);  // untouched until blocks are cut from it
  return p;
}

Ref AllocBlock(BlockAllocator& a, uint32_t n) {
  assert(n <= MaxBlockRequest);
  uint32_t c = SizeClassOf(n);
  uint32_t b = ClassSizeOf(n);
  if (a.FreeList[c] != NoFreeBlock) {
    a.BytesInFreeLists -= b;
    return TakeHead(a, a.FreeList[c], b);
  }
  if (a.BytesLeft >= b) {
    uint8_t* p = a.BumpPointer;
    a.BumpPointer += b;
    a.BytesLeft -= b;
    Unpoison(p, b);
    return a.RefOf(p);
  }
  uint8_t* regionEnd = a.SuperBlocks[a.SuperBlockCount - 1] + SuperBlockSize;
  uint8_t* p = NewSuperBlock(a);
  if (p == nullptr) return a.Scratch;
  if (p == regionEnd) {
    // The region simply grows; the block may straddle the two SuperBlocks.
    uint8_t* block = a.BumpPointer;
    a.BumpPointer += b;
    a.BytesLeft += SuperBlockSize - b;
    Unpoison(block, b);
    return a.RefOf(block);
  }
  a.BytesInFreeLists += a.BytesLeft;  // the old region's tail is abandoned for good
  a.BumpPointer = p + b;
  a.BytesLeft = SuperBlockSize - b;
  Unpoison(p, b);
  return a.RefOf(p);
}

void FreeBlock(BlockAllocator& a, Ref block, uint32_t n) {
  assert(n <= MaxBlockRequest && block != NoFreeBlock);
  uint32_t c = SizeClassOf(n);
  uint32_t b = ClassSizeOf(n);
  SetLink(a, block, a.FreeList[c]);
  Poison(a.At(block), b);
  a.FreeList[c] = block;
  a.BytesInFreeLists += b;
}

void* NewMAllocBlock(BlockAllocator& a, uint64_t size) { return NewMAllocBlockChargedAs(a, size, 1, size); }

void* NewMAllocBlockChargedAs(BlockAllocator& a, uint64_t size, uint32_t count, uint64_t chargedSize) {
  void* block = size <= SIZE_MAX ? std::malloc(size != 0 ? size : 1) : nullptr;
  auto* record = block != nullptr ? static_cast<MAllocRecord*>(std::malloc(sizeof(MAllocRecord))) : nullptr;
  if (record == nullptr) {
    std::free(block);
    Fail(a.Refusal, RefusedMemory);
    return nullptr;
  }
  a.MAllocBlockCount += count;
  record->Block = block;
  record->Next = a.MAllocList;
  a.MAllocList = record;
  uint64_t charge = count * (chargedSize + 8);
  a.BytesObtained += static_cast<uint32_t>(charge);
  a.BytesObtainedExact += charge;
  return block;
}

void ChargeMAllocBlock(BlockAllocator& a, uint64_t size) {
  a.MAllocBlockCount += 1;
  a.BytesObtained += static_cast<uint32_t>(size + 8);
  a.BytesObtainedExact += size + 8;
}

void ReleaseAll(BlockAllocator& a) {
  if (a.Released) return;
  a.Released = true;
  // Whatever is mapped at these addresses later starts unpoisoned.
  for (uint32_t i = 0; i < a.SuperBlockCount; i++) {
    Unpoison(a.SuperBlocks[i], SuperBlockSize);
    a.Pages.Release(a.Pages.Context, a.SuperBlocks[i]);
  }
  if (a.Range.Base != nullptr) Unpoison(a.Range.Base + a.Range.Committed, a.Range.Accessible - a.Range.Committed);
  for (MAllocRecord* r = a.MAllocList; r != nullptr;) {
    MAllocRecord* next = r->Next;
    std::free(r->Block);
    std::free(r);
    r = next;
  }
  a.MAllocList = nullptr;
}

bool UpdateMemoryFull(BlockAllocator& a) {
  a.MemoryFull = a.BytesObtainedExact + a.StaticBytes >= a.MemoryLimit;
  return a.MemoryFull;
}

}  // namespace vorl
