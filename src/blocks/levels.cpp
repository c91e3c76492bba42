#include "blocks/levels.h"

#include <cassert>

namespace vorl {

namespace {

constexpr uint32_t KiB = 1u << 10;
constexpr uint32_t MiB = 1u << 20;

// Higher orders model more and take longer per byte; larger blocks give each
// model more to learn from, and fewer of them are coded at once. The fast
// levels take small blocks, so that a file of a few MB is coded on many cores
// at once (a file of one block runs on one core at every level): the model's
// time per byte hardly depends on its order, and a block of 128 KiB takes
// 40 to 50 ms on one core besides its fixed arrays. -1 also leaves out path
// compression, which costs time on short contexts.
constexpr Level Levels[] = {
    {4, 4, true, 128 * KiB},      // -1
    {4, 256, false, 256 * KiB},   // -2
    {6, 256, false, 512 * KiB},   // -3
    {8, 256, false, 2 * MiB},     // -4
    {16, 256, false, 4 * MiB},    // -5
    {32, 256, false, 4 * MiB},    // -6: the "/" interface's model, the block format's default block
    {32, 1024, false, 16 * MiB},  // -7
    {64, 1024, false, 32 * MiB},  // -8
    {64, 1024, false, 64 * MiB},  // -9
};

}  // namespace

const Level& LevelSettings(int level) {
  assert(level >= FastestLevel && level <= StrongestLevel);
  return Levels[level - FastestLevel];
}

}  // namespace vorl
