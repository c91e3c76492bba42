// How a block-format stream is made and read: the model of every block, the
// block size, and the threads and memory the blocks in flight may take.
#pragma once
#include <cstdint>

#include "run/model_settings.h"

// Measured on real files, today's model takes up to about 28 bytes per input
// byte besides its fixed arrays; a block's default memory limit gives it that
// much, so that a default block rarely fills its memory, and lets 15 default
// blocks (8 MiB) run in a budget of 6 GiB with room to spare.
constexpr uint32_t DefaultBlockSize = 8u << 20;
constexpr uint32_t BlockFixedMb = 24;
constexpr uint32_t BlockBytesPerByte = 28;

// The memory limit in MiB of a block's model for a block size, when none is given.
uint32_t DefaultBlockMemLimitMb(uint32_t blockSize);

struct BlockOptions {
  ModelSettings Model;       // normalised; MemLimitMb is each block's limit
  uint32_t BlockSize = DefaultBlockSize;
  uint32_t Threads = 1;      // at least 1
  uint64_t Budget = 0;       // bytes the blocks in flight and those waiting to be written may take
};

// What one block in flight may take: its model's whole memory limit (its
// bytes included), since how far a model grows is not known in advance.
uint64_t BlockNeed(uint32_t memLimitMb);

// One thread per core, as far as the system tells.
uint32_t ThreadsPerCore();

// A quarter of the physical memory.
uint64_t DefaultBudget();
