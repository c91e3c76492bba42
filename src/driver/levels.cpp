#include "driver/levels.h"

#include <cassert>

namespace {

constexpr uint32_t MiB = 1u << 20;

// Orders rise first, as they buy the most; larger blocks then give each model
// more to learn from, at the price of fewer blocks coded at once.
constexpr Level Levels[] = {
    {3, 256, 0, 1 * MiB, 0},     // -1
    {4, 256, 0, 1 * MiB, 0},     // -2
    {6, 256, 0, 2 * MiB, 0},     // -3
    {8, 256, 0, 2 * MiB, 0},     // -4
    {16, 256, 0, 4 * MiB, 0},    // -5
    {32, 256, 0, 8 * MiB, 0},    // -6, the "/" interface's model
    {32, 256, 0, 16 * MiB, 0},   // -7
    {64, 1024, 0, 16 * MiB, 0},  // -8
    {64, 1024, 0, 64 * MiB, 0},  // -9
    {32, 32, 8, 16 * MiB, 0},    // --ultra
};

}  // namespace

const Level& LevelSettings(int level) {
  assert(level >= FastestLevel && level <= UltraLevel);
  return Levels[level - FastestLevel];
}
