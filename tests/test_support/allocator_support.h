// What the unit tests of the model's layers share: an allocator started with
// its default page source.
#pragma once
#include <cstdint>
#include <memory>

#include "alloc/block_allocator.h"

namespace vorltest {

constexpr uint32_t MiB = 1u << 20;

// A block allocator whose first SuperBlock is obtained, under `limitBytes`.
inline std::unique_ptr<BlockAllocator> StartedAllocator(uint32_t limitBytes = 2047u * MiB) {
  auto a = std::make_unique<BlockAllocator>();
  StartAllocator(*a, limitBytes);
  return a;
}

}  // namespace vorltest
