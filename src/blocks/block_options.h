// How a block-format stream is made and read: the model of every block, the
// block size, and the threads and memory the blocks in flight may take.
#pragma once
#include <cstdint>

#include "filters/branch_filter.h"
#include "frame/records.h"
#include "repeats/repeat_finder.h"
#include "run/model_settings.h"

namespace vorl {

// Measured on real files, today's model takes up to about 28 bytes per input
// byte besides its fixed arrays, and a little more on what the long-repeat
// stage leaves to it, which is novel data only. A block's default memory limit
// gives it 32 bytes per byte and 32 MiB, so that a default block rarely fills
// its memory: 15 default blocks (160 MiB each) fit in 2.4 GiB.
//
// On the 100 MB tar of real files that the benchmark uses, blocks of 4 MiB
// lose 1.8 % of size against 8 MiB, but give 14 blocks of literals instead of
// 7, and so nearly halve the wall time on 15 cores (bench/README.md).
constexpr uint32_t DefaultBlockSize = 4u << 20;
// The smallest block size the command line and the library take.
constexpr uint32_t MinBlockSize = 1024;
constexpr uint32_t BlockFixedMb = 32;
constexpr uint32_t BlockBytesPerByte = 32;

// How far back, in KiB, the long-repeat stage looks by default: a fixed
// figure, so that the packed bytes never depend on the machine.
constexpr uint32_t DefaultWindowKiB = 256u << 10;

// Measured on a tar of compressed files and one of executables (bench/README.md).
constexpr uint32_t DefaultRandomRun = 1u << 10;

// The memory limit in MiB of a block's model for a block size, when none is given.
uint32_t DefaultBlockMemLimitMb(uint32_t blockSize);

// Which branch filter a block's literal bytes go through before its model:
// the one their content calls for, none, or one forced.
enum class FilterChoice { Auto, None, X86, Arm64 };

// The choice a name gives ("auto", "none", "x86", "arm64", in any case);
// false for any other name.
bool FilterChoiceNamed(const char* name, FilterChoice* choice);

// The filter a block of these literal bytes takes under `choice`.
BranchFilter FilterFor(FilterChoice choice, const uint8_t* literal, size_t n);

struct BlockOptions {
  ModelSettings Model;  // normalised; MemLimitMb is each block's limit
  uint32_t BlockSize = DefaultBlockSize;
  uint32_t Threads = 1;   // at least 1
  uint64_t Budget = 0;    // bytes the blocks in flight, those waiting to be written and the window may take
  RepeatOptions Repeats;  // the long-repeat stage; a window of 0 turns it off
  FilterChoice Filter = FilterChoice::Auto;
  // The shortest run of random literal bytes kept verbatim (block_builder.h);
  // 0: none, and blocks are cut by size only.
  uint32_t RandomRun = DefaultRandomRun;
  // The input's exact length, when it is known (a regular file's size, a
  // buffer's): the stream header states it, and the repeat stage's memory
  // and each block's need follow from it.
  uint64_t InputLength = UnknownLength;
};

// What one block in flight may take: its model's whole memory limit (its
// bytes included), since how far a model grows is not known in advance.
uint64_t BlockNeed(uint32_t memLimitMb);
// The same for a block of `literal` bytes whose model has these settings:
// less than the limit when so few positions cannot fill it.
uint64_t BlockNeed(const ModelSettings& s, uint64_t literal);

// The address space a block in flight takes: its model's reservation (its
// memory limit and a position's growth), its model's heap arrays and data
// for `literal` bytes, `beside` bytes of buffers of its own, a thread's stack
// and a heap arena.
uint64_t BlockAddressNeed(const ModelSettings& s, uint64_t literal, uint64_t beside);

// The default threads: one per CPU the process may use, which its affinity
// and its cgroups' CPU quota allow (platform/machine_limits.h).
uint32_t DefaultThreads();

// The default budget: a quarter of the memory the process may hold, the
// smaller of the physical memory and its cgroups' memory limit; 1 GiB when
// the system tells neither.
uint64_t DefaultBudget();

// The threads and the budget a caller gives, where 0 asks for the default.
inline uint32_t ThreadsOrDefault(uint32_t threads) { return threads != 0 ? threads : DefaultThreads(); }
inline uint64_t BudgetOrDefault(uint64_t budget) { return budget != 0 ? budget : DefaultBudget(); }

}  // namespace vorl
