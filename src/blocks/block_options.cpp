#include "blocks/block_options.h"

#include <strings.h>

#include "coder/model.h"
#include "platform/machine_limits.h"

namespace vorl {

uint32_t DefaultBlockMemLimitMb(uint32_t blockSize) {
  // Rounds up to whole MiB, in 64 bits because the product can exceed 32: a 4 MiB block gives 32 +
  // 128 = 160.
  uint64_t mb = BlockFixedMb + (uint64_t{BlockBytesPerByte} * blockSize + (1u << 20) - 1) / (1u << 20);
  return mb > MaxMemLimitMb ? MaxMemLimitMb : static_cast<uint32_t>(mb);
}

uint64_t BlockNeed(uint32_t memLimitMb) { return uint64_t{memLimitMb} << 20; }

bool FilterChoiceNamed(const char* name, FilterChoice* choice) {
  static const struct {
    const char* Name;
    FilterChoice Choice;
  } names[] = {{"auto", FilterChoice::Auto},
               {"none", FilterChoice::None},
               {"x86", FilterChoice::X86},
               {"arm64", FilterChoice::Arm64}};
  for (const auto& n : names) {
    if (strcasecmp(name, n.Name) == 0) {
      *choice = n.Choice;
      return true;
    }
  }
  return false;
}

BranchFilter FilterFor(FilterChoice choice, const uint8_t* literal, size_t n) {
  switch (choice) {
    case FilterChoice::Auto:
      return DetectFilter(literal, n);
    case FilterChoice::X86:
      return BranchFilter::X86;
    case FilterChoice::Arm64:
      return BranchFilter::Arm64;
    case FilterChoice::None:
      break;
  }
  return BranchFilter::None;
}

uint64_t BlockNeed(const ModelSettings& s, uint64_t literal) {
  return ModelMemoryBound(s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1, !s.NoPathCompression, s.MemLimitMb, literal);
}

uint64_t BlockAddressNeed(const ModelSettings& s, uint64_t literal, uint64_t beside) {
  constexpr uint64_t ThreadAndArena = uint64_t{72} << 20;  // an 8 MiB stack and a 64 MiB arena
  const uint64_t reservation = BlockNeed(s.MemLimitMb) + ModelGrowthPerPosition(s.MaxOrder1, s.sMaxOrder1);
  return reservation + ModelSetUpBytes(s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1, !s.NoPathCompression, literal) + beside +
         ThreadAndArena;
}

uint32_t DefaultThreads() { return UsableCpus(""); }

uint64_t DefaultBudget() {
  const uint64_t memory = UsableMemory("");
  return memory == 0 ? uint64_t{1} << 30 : memory / 4;
}

}  // namespace vorl
