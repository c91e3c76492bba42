#include "alloc/block_allocator.h"

#include <cstdlib>
#include <cstring>

#include "driver/console.h"

namespace {

uint8_t* ObtainFromRange(void* context) {
  auto* range = static_cast<ReservedRange*>(context);
  return CommitNext(*range, SuperBlockSize, size_t{SuperBlockSize} * MAX_SUPERBLOCK_COUNT);
}

void ReleaseToRange(void* context, uint8_t* superBlock) {
  ReleasePiece(*static_cast<ReservedRange*>(context), superBlock, SuperBlockSize);
}

// A free block keeps the next free block of its class in its first four bytes.
inline Ref LinkOf(const BlockAllocator& a, Ref block) {
  Ref next;
  std::memcpy(&next, a.At(block), sizeof next);
  return next;
}

inline void SetLink(BlockAllocator& a, Ref block, Ref next) { std::memcpy(a.At(block), &next, sizeof next); }

}  // namespace

BlockAllocator::BlockAllocator() {
  Pages = PageSource{ObtainFromRange, ReleaseToRange, &Range};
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

uint32_t BlockSizeOf(uint32_t n) {
  uint32_t c = SizeClassOf(n);
  if (c == 256) return 12;
  if (c == 257) return 14;
  return 9 * (c + 1);
}

void StartAllocator(BlockAllocator& a, uint32_t limitBytes) {
  a.MemoryLimit = limitBytes;
  a.MAllocBlockCount = 0;
  a.MAllocList = nullptr;
  a.BumpPointer = NewSuperBlock(a);
  a.Base = a.BumpPointer;
  a.BytesLeft = SuperBlockSize;
  a.StaticBytes += StaticBytesOfTables;
}

uint8_t* NewSuperBlock(BlockAllocator& a) {
  if (a.SuperBlockCount >= MAX_SUPERBLOCK_COUNT)
    Fatal(-3, "\nNewSuperBlock() failed: MAX_SUPERBLOCK_COUNT reached.");
  a.BytesObtained += SuperBlockSize;
  a.BytesObtainedExact += SuperBlockSize;
  uint8_t* p = a.Pages.Obtain(a.Pages.Context);
  a.SuperBlocks[a.SuperBlockCount] = p;
  if (p == nullptr) Fatal(-3, "\nNewSuperBlock(): no mem for another SuperBlock.");
  a.SuperBlockCount += 1;
  return p;
}

Ref AllocBlock(BlockAllocator& a, uint32_t n) {
  uint32_t c = SizeClassOf(n);
  uint32_t b = BlockSizeOf(n);
  Ref head = a.FreeList[c];
  if (head != NoFreeBlock) {
    a.FreeList[c] = LinkOf(a, head);
    a.BytesInFreeLists -= b;
    return head;
  }
  if (a.BytesLeft >= b) {
    uint8_t* p = a.BumpPointer;
    a.BumpPointer += b;
    a.BytesLeft -= b;
    return a.RefOf(p);
  }
  uint8_t* regionEnd = a.SuperBlocks[a.SuperBlockCount - 1] + SuperBlockSize;
  uint8_t* p = NewSuperBlock(a);
  if (p == regionEnd) {
    // The region simply grows; the block may straddle the two SuperBlocks.
    uint8_t* block = a.BumpPointer;
    a.BumpPointer += b;
    a.BytesLeft += SuperBlockSize - b;
    return a.RefOf(block);
  }
  a.BytesInFreeLists += a.BytesLeft;  // the old region's tail is abandoned for good
  a.BumpPointer = p + b;
  a.BytesLeft = SuperBlockSize - b;
  return a.RefOf(p);
}

void FreeBlock(BlockAllocator& a, Ref block, uint32_t n) {
  uint32_t c = SizeClassOf(n);
  SetLink(a, block, a.FreeList[c]);
  a.FreeList[c] = block;
  a.BytesInFreeLists += BlockSizeOf(n);
}

void* NewMAllocBlock(BlockAllocator& a, uint64_t size) { return NewMAllocBlockChargedAs(a, size, 1, size); }

void* NewMAllocBlockChargedAs(BlockAllocator& a, uint64_t size, uint32_t count, uint64_t chargedSize) {
  void* block = size <= SIZE_MAX ? std::malloc(size != 0 ? size : 1) : nullptr;
  if (block == nullptr) Fatal(-3, "\nNewMAllocBlock: malloc returned NULL.");
  auto* record = static_cast<MAllocRecord*>(std::malloc(sizeof(MAllocRecord)));
  if (record == nullptr) Fatal(-3, "\nNewMAllocBlock: malloc returned NULL.");
  a.MAllocBlockCount += count;
  record->Block = block;
  record->Next = a.MAllocList;
  a.MAllocList = record;
  uint64_t charge = count * (chargedSize + 8);
  a.BytesObtained += static_cast<uint32_t>(charge);
  a.BytesObtainedExact += charge;
  return block;
}

void ReleaseAll(BlockAllocator& a) {
  if (a.Released) return;
  a.Released = true;
  for (uint32_t i = 0; i < a.SuperBlockCount; i++) a.Pages.Release(a.Pages.Context, a.SuperBlocks[i]);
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
