// What a run prints as it goes and when it ends: the progress line, the final
// reports with the memory breakdown, and the terse statistics line.
#pragma once
#include "run/run_figures.h"
#include "driver/run.h"

void PrintProgress(void* run);
void PrintEncodeStats(Run& r);
void PrintDecodeStats(Run& r);

