#include "alloc/block_allocator.h"

#include <cstdlib>
#include <cstring>


namespace {

// The range holds every SuperBlock the table can list, and behind them the scratch block.
constexpr size_t RangeSize = size_t{SuperBlockSize} * (MAX_SUPERBLOCK_COUNT + 1);

uint8_t* ObtainFromRange(void* context) {
  return CommitNext(*static_cast<ReservedRange*>(context), SuperBlockSize, RangeSize);
}

uint8_t* ScratchFromRange(void* context) {
  return CommitLast(*static_cast<ReservedRange*>(context), SuperBlockSize);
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

uint32_t BlockSizeOf(uint32_t n) {
  uint32_t c = SizeClassOf(n);
  if (c == 256) return 12;
  if (c == 257) return 14;
  return 9 * (c + 1);
}

namespace {

constexpr const char* NoSuperBlockMessage = "\nNewSuperBlock(): no mem for another SuperBlock.";

}  // namespace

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
    Fail(a.Refusal, StatusBadHeader, NoSuperBlockMessage);
    return false;
  }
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
    Fail(a.Refusal, StatusBadHeader, NoSuperBlockMessage);
    return nullptr;
  }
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
  if (p == nullptr) return a.Scratch;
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
  constexpr const char* refused = "\nNewMAllocBlock: malloc returned NULL.";
  void* block = size <= SIZE_MAX ? std::malloc(size != 0 ? size : 1) : nullptr;
  auto* record = block != nullptr ? static_cast<MAllocRecord*>(std::malloc(sizeof(MAllocRecord))) : nullptr;
  if (record == nullptr) {
    std::free(block);
    Fail(a.Refusal, StatusBadHeader, refused);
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
