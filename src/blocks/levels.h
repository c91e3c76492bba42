// The compression levels, -1 (fast) to -9 (strong) on the conventional
// command line and VORL_PARAM_LEVEL in the library: each a set of model
// settings and a block size measured on real files (bench/levels.py; the
// README has the table). The default level is the "/" interface's model in
// the block format. Each block's memory limit follows the block size, as the
// block format sets it.
#pragma once
#include <cstdint>

namespace vorl {

struct Level {
  uint32_t MaxOrder1;
  uint32_t MaxOrder2;
  bool NoPathCompression;
  uint32_t BlockSize;  // bytes
};

constexpr int FastestLevel = 1;
constexpr int StrongestLevel = 9;
constexpr int DefaultLevel = 6;

// The settings of a level from FastestLevel to StrongestLevel.
const Level& LevelSettings(int level);

}  // namespace vorl
