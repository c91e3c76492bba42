#include "blocks/block_options.h"

#include "platform/machine_limits.h"

uint32_t DefaultBlockMemLimitMb(uint32_t blockSize) {
  uint64_t mb = BlockFixedMb + (uint64_t{BlockBytesPerByte} * blockSize + (1u << 20) - 1) / (1u << 20);
  return mb > MaxMemLimitMb ? MaxMemLimitMb : static_cast<uint32_t>(mb);
}

uint64_t BlockNeed(uint32_t memLimitMb) { return uint64_t{memLimitMb} << 20; }

uint32_t ThreadsPerCore() { return UsableCpus(""); }

uint64_t DefaultBudget() {
  const uint64_t memory = UsableMemory("");
  return memory == 0 ? uint64_t{1} << 30 : memory / 4;
}
