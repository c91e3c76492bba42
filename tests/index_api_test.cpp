// One block-format file's index decoded from several threads at once, each
// with a context of its own, through a read_at that pread-like serves them
// all: every block comes back as it was written, whatever the others do
// meanwhile. The sanitizer build of the threaded tests watches it for races.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "block_support.h"
#include "vorl.h"

namespace {

using namespace vorltest;

TEST(Threads, IndexDecodesItsBlocksOnManyThreadsAtOnce) {
  // Repeats within a 64 KiB window, so that blocks copy from the blocks before them.
  const Bytes original = WithRepeats(600 * KiB, 64 * KiB, 4 * KiB, 16 * KiB, 17, 4).Data;
  vorl_ctx* ctx = vorl_create();
  ASSERT_EQ(vorl_set_param(ctx, VORL_PARAM_LEVEL, 1), VORL_OK);
  ASSERT_EQ(vorl_set_param(ctx, VORL_PARAM_BLOCK_SIZE, 8192), VORL_OK);
  ASSERT_EQ(vorl_set_param(ctx, VORL_PARAM_WINDOW_KB, 64), VORL_OK);
  Bytes packed(vorl_encode_bound_for(ctx, original.size()));
  size_t packedSize = 0;
  ASSERT_EQ(vorl_encode(ctx, packed.data(), packed.size(), &packedSize, original.data(), original.size()), VORL_OK);
  packed.resize(packedSize);

  vorl_index* index = nullptr;
  ASSERT_EQ(vorl_index_open(ctx, ReadAtBytes, &packed, packed.size(), &index), VORL_OK) << vorl_last_message(ctx);
  vorl_free(ctx);
  const uint64_t count = vorl_index_count(index);
  uint64_t copying = 0;
  for (uint64_t n = 0; n < count; n++) {
    vorl_block_info b{};
    b.size = sizeof b;
    ASSERT_EQ(vorl_index_block(index, n, &b), VORL_OK);
    copying += b.copied_bytes != 0;
  }
  ASSERT_GE(count, 40u);
  ASSERT_GE(copying, count / 4);

  // Each thread decodes every block, starting at a block of its own, so that
  // different blocks and the same ones are decoded at once.
  constexpr unsigned Threads = 4;
  std::vector<uint64_t> wrong(Threads, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < Threads; t++) {
    threads.emplace_back([&, t] {
      vorl_ctx* own = vorl_create();
      Bytes out(8 * 8192);
      for (uint64_t k = 0; k < count; k++) {
        const uint64_t n = (k + t * count / Threads) % count;
        vorl_block_info b{};
        b.size = sizeof b;
        size_t written = 0;
        const bool same = vorl_index_block(index, n, &b) == VORL_OK &&
                          vorl_index_decode(own, index, n, out.data(), out.size(), &written) == VORL_OK &&
                          written == b.original_length &&
                          std::memcmp(out.data(), original.data() + b.original_offset, written) == 0;
        wrong[t] += same ? 0 : 1;
      }
      vorl_free(own);
    });
  }
  for (std::thread& t : threads) t.join();
  vorl_index_free(index);
  for (unsigned t = 0; t < Threads; t++) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
}

}  // namespace
