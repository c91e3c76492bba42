// The sanitizer build checks the model's assertions as it runs: .ci/run
// builds it without -DNDEBUG, which RelWithDebInfo would otherwise add. Built
// only with the sanitizers.
#include <gtest/gtest.h>

#include "alloc/block_allocator.h"
#include "allocator_support.h"

using namespace vorl;

namespace {

// A request larger than any record stops the allocator at once, inside the
// library: its assertions were compiled in.
TEST(SanitizerBuild, TheLibrarysAssertionsAreOn) {
  auto a = vorltest::StartedAllocator();
  EXPECT_DEATH(AllocBlock(*a, MaxBlockRequest + 1), "n <= MaxBlockRequest");
}

}  // namespace
