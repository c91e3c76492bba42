// The compression levels of the conventional command line: -1 (fast) to -9
// (strong), and --ultra beyond them, each a set of model settings and a block
// size measured on real files (bench/levels.py; the README has the table).
// The default level is the "/" interface's model in the block format, whose
// per-block memory limit follows the block size.
#pragma once
#include <cstdint>

struct Level {
  uint32_t MaxOrder1;
  uint32_t MaxOrder2;
  uint32_t sMaxOrder1;  // fixedly distant contexts; not 0 turns path compression off
  uint32_t BlockSize;   // bytes
  uint32_t MemLimitMb;  // each block's model; 0: from the block size, as the block format sets it
};

constexpr int FastestLevel = 1;
constexpr int StrongestLevel = 9;
constexpr int UltraLevel = 10;  // --ultra
constexpr int DefaultLevel = 6;

// The settings of a level from FastestLevel to UltraLevel.
const Level& LevelSettings(int level);
