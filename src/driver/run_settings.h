// The settings of one run of the command line: the model's, from the command
// line or, when decoding, replaced by those of the packed file's header, and
// what the command line alone decides.
#pragma once
#include "run/model_settings.h"

struct RunSettings : ModelSettings {
  bool PrintFinalSuffixTree = false;
  bool TerseStatistics = false;
  bool DecodeMode = false;
  double aa = 0.0, ab = 0.0, ac = 0.0;  // echoed and reported, never used by the model
  bool ExtraArgsGiven = false;
};
