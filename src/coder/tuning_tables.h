// The fixed tables that parameterise the weight of a context: each a grid of
// 10 rows (by the order of the deepest active context) and 8 columns (by the
// order of the context itself), stored row by row.
#pragma once
#include <cstdint>

namespace vorl {

constexpr int TuningEntries = 80;

inline int TuningIndex(uint32_t deepestOrder, uint32_t order) {
  uint32_t row = deepestOrder + 1 < 9 ? deepestOrder + 1 : 9;
  uint32_t col = order < 7 ? order : 7;
  return static_cast<int>(8 * row + col);
}

extern const int32_t CountCap[TuningEntries];                // cap on T in the diversity term
extern const float FloorGeneral[TuningEntries];              // g of contexts with K != 1: floor 1/(1+g)
extern const float FloorDeterministic[TuningEntries];        // g of deterministic contexts
extern const float CreditPriorGeneral[TuningEntries];        // f added to credit count and total, K != 1
extern const float CreditPriorDeterministic[TuningEntries];  // the same for deterministic contexts

}  // namespace vorl
