// What the unit tests of the model's layers share: an allocator started with
// its default page source.
#pragma once
#include <cstdint>
#include <memory>

#include "alloc/block_allocator.h"
#include "test_support.h"

namespace vorltest {

using namespace vorl;

// A block allocator whose first SuperBlock is obtained, under `limitBytes`.
inline std::unique_ptr<BlockAllocator> StartedAllocator(uint32_t limitBytes = uint32_t{2047} << 20) {
  auto a = std::make_unique<BlockAllocator>();
  StartAllocator(*a, limitBytes);
  return a;
}

}  // namespace vorltest
