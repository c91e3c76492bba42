#include "blocks/block_options.h"

#include "coder/model.h"
#include "platform/machine_limits.h"

uint32_t DefaultBlockMemLimitMb(uint32_t blockSize) {
  uint64_t mb = BlockFixedMb + (uint64_t{BlockBytesPerByte} * blockSize + (1u << 20) - 1) / (1u << 20);
  return mb > MaxMemLimitMb ? MaxMemLimitMb : static_cast<uint32_t>(mb);
}

uint64_t BlockNeed(uint32_t memLimitMb) { return uint64_t{memLimitMb} << 20; }

uint64_t BlockNeed(const ModelSettings& s, uint64_t literal) {
  return ModelMemoryBound(s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1, !s.NoPathCompression, s.MemLimitMb, literal);
}

uint64_t BlockAddressNeed(uint32_t memLimitMb, uint64_t need) {
  constexpr uint64_t ThreadAndHeap = uint64_t{72} << 20;  // an 8 MiB stack and a 64 MiB arena
  return BlockNeed(memLimitMb) + need + ThreadAndHeap;
}

uint32_t ThreadsPerCore() { return UsableCpus(""); }

uint64_t DefaultBudget() {
  const uint64_t memory = UsableMemory("");
  return memory == 0 ? uint64_t{1} << 30 : memory / 4;
}
