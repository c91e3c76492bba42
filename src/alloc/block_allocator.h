// All memory of the model. Small records (context nodes, symbol lists, path
// records, sparse records) are cut from 64 KiB SuperBlocks into size classes
// with free lists; large arrays are MAllocBlocks from the general heap. The
// counters here are the memory accounting: the memory limit, and through
// MemoryFull the model's decisions, rest on them, so they must come out the
// same on the encoding and on the decoding side.
//
// Blocks carry no header: whoever frees a block passes its request size again.
// Records are referred to by 32-bit offsets from the first SuperBlock (Base);
// all SuperBlocks come from one reserved range, so every new one lies directly
// behind the last and the offsets of a run never exceed 2^31.
#pragma once
#include <cstdint>

#include "common/status.h"
#include "platform/reserved_range.h"

namespace vorl {

using Ref = uint32_t;

constexpr uint32_t SuperBlockSize = 0x10000;
constexpr uint32_t MAX_SUPERBLOCK_COUNT = 0x8000;
static_assert(uint64_t{SuperBlockSize} * MAX_SUPERBLOCK_COUNT <= uint64_t{1} << 31,
              "an offset into the SuperBlocks fits in 31 bits");
constexpr uint32_t SizeClassCount = 258;
constexpr uint32_t MaxBlockRequest = 2304;  // the largest request: a list of 256 entries
// The fixed arrays of the system, which the accounting charges as it stands
// although they are not obtained through the allocator. At load: the
// SuperBlock table and the free-list heads, 4 bytes an entry (132104 bytes).
constexpr uint32_t StaticBytesAtLoad = 4 * (MAX_SUPERBLOCK_COUNT + SizeClassCount);
// At start: the interpolation tables of the three families (as many as
// coder/interpolation_table.h makes), charged at 352 bytes each, and 2000
// bytes of smaller arrays (23611344 bytes).
constexpr uint32_t ChargedInterpolationTables = 67072;
constexpr uint32_t StaticBytesOfTables = ChargedInterpolationTables * 352 + 2000;

// Where SuperBlocks come from. The default commits them in order from one
// reserved range; tests substitute their own to place blocks elsewhere.
struct PageSource {
  uint8_t* (*Obtain)(void* context);  // one SuperBlock, or null when refused
  void (*Release)(void* context, uint8_t* superBlock);
  void* Context;
  // A SuperBlock's worth of memory of its own, at or after the first
  // SuperBlock and less than 4 GiB from it, obtained once at the start. A
  // request the system refuses is served from it (see Refusal below).
  uint8_t* (*Scratch)(void* context);
};

struct MAllocRecord {
  void* Block;
  MAllocRecord* Next;
};

struct BlockAllocator {
  uint8_t* SuperBlocks[MAX_SUPERBLOCK_COUNT];  // in the order obtained
  uint32_t SuperBlockCount = 0;
  uint8_t* Base = nullptr;             // the first SuperBlock; offset 0 of every Ref
  uint8_t* BumpPointer = nullptr;      // next free byte of the current region
  uint32_t BytesLeft = 0;              // bytes from BumpPointer to the end of the region
  Ref FreeList[SizeClassCount];        // heads; a free block's first four bytes hold the next
  MAllocRecord* MAllocList = nullptr;  // newest first
  uint32_t MAllocBlockCount = 0;
  uint32_t BytesObtained = 0;       // 65536 per SuperBlock, size + 8 per MAllocBlock (wraps like the reports)
  uint64_t BytesObtainedExact = 0;  // the same without wraparound, for the limit test
  uint32_t StaticBytes = StaticBytesAtLoad;
  uint32_t MemoryLimit = 0;
  uint32_t BytesInFreeLists = 0;  // free blocks plus abandoned region remainders
  bool MemoryFull = false;
  bool Released = false;  // ReleaseAll has given everything back; counters stay
  // Set when the system refused memory or the SuperBlock table is full. The
  // run cannot go on, but the update that asked may be halfway through its
  // records: it gets the scratch block instead, which is harmless to write,
  // finishes, and the coding loop then ends the run with this failure.
  Failure Refusal;
  Ref Scratch = 0;
  PageSource Pages;
  ReservedRange Range;

  BlockAllocator();
  ~BlockAllocator();
  BlockAllocator(const BlockAllocator&) = delete;
  BlockAllocator& operator=(const BlockAllocator&) = delete;

  uint8_t* At(Ref r) const { return Base + r; }
  Ref RefOf(const uint8_t* p) const { return static_cast<Ref>(p - Base); }
};

constexpr Ref NoFreeBlock = 0xFFFFFFFFu;

// Size class of a request of n bytes, and the bytes of a block of that class.
uint32_t SizeClassOf(uint32_t n);
uint32_t ClassSizeOf(uint32_t n);

// Obtains the first SuperBlock and the scratch block; false (with Refusal
// set) when the system refuses them.
bool StartAllocator(BlockAllocator& a, uint32_t limitBytes);

// Before StartAllocator: the SuperBlocks' range reserves address space for
// at most `bytes` of them (and the scratch block) instead of for all that the
// table can list, so that a model's reservation follows its memory limit. A
// model never grows past its limit by more than one position's records.
void ReserveForLimit(BlockAllocator& a, uint64_t bytes);
// The next SuperBlock, or null with Refusal set.
uint8_t* NewSuperBlock(BlockAllocator& a);
// A block for a request of n bytes (n <= MaxBlockRequest); after a refusal,
// the scratch block.
Ref AllocBlock(BlockAllocator& a, uint32_t n);
void FreeBlock(BlockAllocator& a, Ref block, uint32_t n);
// A block of the general heap, or null with Refusal set. Only set-up asks for
// these, and checks Refusal before it goes on.
void* NewMAllocBlock(BlockAllocator& a, uint64_t size);
// One block of `size` bytes that the accounting counts as `count` blocks of
// `chargedSize` bytes: a record kept together whose fields the memory figures
// count as arrays of their own.
void* NewMAllocBlockChargedAs(BlockAllocator& a, uint64_t size, uint32_t count, uint64_t chargedSize);
// Charges a block of `size` bytes that the caller provides and keeps (a piece
// of its own memory used as the data buffer), exactly as NewMAllocBlock would.
void ChargeMAllocBlock(BlockAllocator& a, uint64_t size);
void ReleaseAll(BlockAllocator& a);

// Memory in use (bytes obtained plus the fixed arrays) has reached the limit.
// Computed without wraparound; stores and returns MemoryFull.
bool UpdateMemoryFull(BlockAllocator& a);

}  // namespace vorl
