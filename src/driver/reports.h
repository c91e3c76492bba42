// What a run prints as it goes and when it ends: the progress line, the final
// reports with the memory breakdown, and the terse statistics line.
#pragma once
#include "driver/run.h"

void PrintProgress(void* run);
void PrintEncodeStats(Run& r);
void PrintDecodeStats(Run& r);

// Derived figures of the reports, in unsigned 32-bit arithmetic.
uint32_t MemoryInUse(const BlockAllocator& a);
uint32_t SuffixTreeBytes(const SuffixTree& t);
uint32_t SparseTreeBytes(const SparseContexts& sc);
uint32_t OtherArraysBytes(const RunSettings& s, const BlockAllocator& a);
