// The settings of one run, from the command line or, when decoding, with the
// model settings replaced by those of the packed file's header.
#pragma once
#include <cstdint>

constexpr uint32_t MaxOrderBound = 65536;    // both MaxOrder1 and MaxOrder2
constexpr uint32_t MAX_sMaxOrder1 = 32;
constexpr uint32_t MinMemLimitMb = 12;
constexpr uint32_t MaxMemLimitMb = 2047;

struct RunSettings {
  uint32_t MaxOrder1 = 32;    // highest order of a context node
  uint32_t MaxOrder2 = 256;   // highest order reached along compressed paths
  uint32_t sMaxOrder1 = 0;    // span of the fixedly distant contexts; 0: none
  uint32_t MemLimitMb = 2047;
  bool NoPathCompression = false;
  bool PrintFinalSuffixTree = false;
  bool TerseStatistics = false;
  bool DecodeMode = false;
  double aa = 0.0, ab = 0.0, ac = 0.0;  // echoed and reported, never used by the model
  bool ExtraArgsGiven = false;
};
