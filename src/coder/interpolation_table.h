// Adaptive two-dimensional interpolation tables: the secondary estimation of
// the model. A table maps a pair of probabilities (x, y) to a refined
// probability by bilinear interpolation on a grid of 6 rows (y = r/5) by 7
// columns (x = c/6), and after each decision moves the four cells it read by
// the amount its last answer moves towards the outcome, at a rate set by the
// count of the lower corner cell.
//
// Values are stored single; the arithmetic between loads and stores is
// double, rounded to single only where a value is stored (and once inside
// Predict, where the lower row's interpolation is rounded).
//
// A cell's count starts at 50 and each adaptation replaces it by
// (1 − 1/512)·count + 1, rounded to single, which tends to 512. Since every
// count follows that one sequence, a cell keeps its place in the sequence and
// the counts and their reciprocals are computed once.
#pragma once
#include <cassert>
#include <cstdint>

#include "alloc/block_allocator.h"
#include "platform/compiler.h"

namespace vorl {

constexpr int TableRows = 6;
constexpr int TableColumns = 7;
constexpr int TableCells = TableRows * TableColumns;
constexpr float AdaptRate = 1.0f / 512;  // the only adaptation rate of the model

struct InterpolationTable {
  float Values[TableCells];        // cell (r, c) is element 7·r + c; all in [0, 1]
  uint16_t CountStep[TableCells];  // place of each cell's count in the count sequence
  float LastPrediction;            // clamped result of the last Predict, moved by Adapt
  uint8_t Selected;                // cell (iy, ix) read by the last Predict
};

// The count sequence: 50, 50.90234375, 51.802925, ..., up to its fixed point.
struct CountSequence {
  static constexpr int MaxSteps = 8192;
  float Count[MaxSteps];
  double Reciprocal[MaxSteps];  // 1 / Count, as Adapt uses it
  uint16_t Last;                // the step at which the sequence stops changing
};
extern const CountSequence AdaptCounts;

inline float CellCount(const InterpolationTable& t, int cell) { return AdaptCounts.Count[t.CountStep[cell]]; }

// Every row 0, s, 2s, ..., 6s with s = 1/6 in single precision: a fresh ramp
// table answers its x.
void InitRamp(InterpolationTable& t);
// Every cell 0.5: a fresh flat table answers 0.5.
void InitFlat(InterpolationTable& t);

namespace interpolation_detail {

// Values above 0 and below 1 stay; 1 and above become 1; anything else,
// not-a-number included, becomes 0. (The SSE2 max and min return their second
// operand unless the first is strictly greater or smaller: exactly this rule.)
inline double ClampUnit(double v) {
#if VORL_SSE2
  return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_set_sd(0.0)), _mm_set_sd(1.0)));
#else
  v = v > 0 ? v : 0;
  return v < 1 ? v : 1;
#endif
}

// Splits 6·x (or 5·y) into a cell index and the fraction inside the cell. The
// last cell pair is read for inputs of 1 and above; not-a-number (and
// anything below 1, which truncates to 0) reads cell 0.
inline void Locate(double scaled, int last, int* index, double* fraction) {
  if (scaled >= last + 1) {
    *index = last;
    *fraction = scaled - last;
  } else if (scaled >= 1.0) {
    *index = static_cast<int>(scaled);
    *fraction = scaled - *index;
  } else {
    *index = 0;
    *fraction = scaled;
  }
}

}  // namespace interpolation_detail

// The refined probability, in [0, 1], before its rounding to single precision.
inline double Predict(InterpolationTable& t, float x, float y) {
  using namespace interpolation_detail;
  int ix, iy;
  double fx, fy;
  Locate(6.0 * x, TableColumns - 2, &ix, &fx);
  Locate(5.0 * y, TableRows - 2, &iy, &fy);
  assert(ix >= 0 && ix < TableColumns - 1 && iy >= 0 && iy < TableRows - 1);  // the four cells lie in the grid
  int cell = TableColumns * iy + ix;
  t.Selected = static_cast<uint8_t>(cell);
  const float* v = t.Values + cell;
  float a = static_cast<float>((1 - fx) * v[0] + fx * v[1]);
  double p;
  if (fy == 0) {
    // (1 − 0)·a + 0·b, exactly. For 0 ≤ fx ≤ 1, a is a weighted mean of two
    // cells of [0, 1] rounded to single, so in [0, 1] already: the clamp, which
    // only an input outside the grid or not a number needs, is left out.
    if (fx >= 0 && fx <= 1) {
      t.LastPrediction = a;
      return a;
    }
    p = a;
  } else {
    double b = (1 - fx) * v[TableColumns] + fx * v[TableColumns + 1];
    p = (1 - fy) * a + fy * b;
  }
  p = ClampUnit(p);
  t.LastPrediction = static_cast<float>(p);
  return p;
}

namespace interpolation_detail {

// Moves the four cells read by the last Predict by the amount `last`, its
// answer as stored in LastPrediction, moves towards the outcome.
inline void AdaptFrom(InterpolationTable& t, double last, bool hit) {
  uint16_t& step = t.CountStep[t.Selected];
  if (step < AdaptCounts.Last) step++;
  double r = AdaptCounts.Reciprocal[step];
  double kept = (1 - r) * last;
  const float moved = static_cast<float>(hit ? kept + r : kept);
  t.LastPrediction = moved;
  double delta = static_cast<double>(moved) - last;
  float* v = t.Values + t.Selected;
#if VORL_SSE2
  // Each pair of neighbouring cells at once, lane by lane the same operations.
  const __m128d d2 = _mm_set1_pd(delta), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  auto move = [&](float* pair) {
    // The two cells of a pair lie side by side: their eight bytes are loaded and stored unaligned.
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair));
    __m128d cells = _mm_cvtps_pd(_mm_castsi128_ps(bytes));
    __m128d shifted = _mm_min_pd(_mm_max_pd(_mm_add_pd(cells, d2), zero), one);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pair), _mm_castps_si128(_mm_cvtpd_ps(shifted)));
  };
  move(v);
  move(v + TableColumns);
#else
  v[0] = static_cast<float>(ClampUnit(v[0] + delta));
  v[1] = static_cast<float>(ClampUnit(v[1] + delta));
  v[TableColumns] = static_cast<float>(ClampUnit(v[TableColumns] + delta));
  v[TableColumns + 1] = static_cast<float>(ClampUnit(v[TableColumns + 1] + delta));
#endif
}

}  // namespace interpolation_detail

// Moves the table towards the outcome of the decision last predicted: the
// four cells read all shift by the amount the last prediction moves.
inline void Adapt(InterpolationTable& t, bool hit) { interpolation_detail::AdaptFrom(t, t.LastPrediction, hit); }

// Predict for a decision with one input, y = 0. The answer then comes from
// the lower row alone and is a single value, exactly what LastPrediction
// holds, so that AdaptAlone can take it as it is.
inline double PredictAlone(InterpolationTable& t, float x) { return Predict(t, x, 0.0f); }

// Adapt after PredictAlone, given its answer, which keeps a table read again
// at once off a round trip of LastPrediction through memory.
inline void AdaptAlone(InterpolationTable& t, double last, bool hit) {
  assert(last == static_cast<double>(t.LastPrediction));
  interpolation_detail::AdaptFrom(t, last, hit);
}

constexpr uint32_t MainTableCount = 1024;
constexpr uint32_t SparseTableCount = 65536;
constexpr uint32_t MixTableCount = 512;
static_assert(MainTableCount + SparseTableCount + MixTableCount == ChargedInterpolationTables,
              "the memory accounting charges every table");

// The three families of one run; they learn over the whole run and are never reset.
struct TableFamilies {
  InterpolationTable MainTables[MainTableCount];      // (main-model, sparse) probability
  InterpolationTable SparseTables[SparseTableCount];  // (sparse, main-model) probability
  InterpolationTable MixTables[MixTableCount];        // mixing weight of the two refined values
  bool SparseReady = false;                           // SparseTables initialised
};

// Initialises every table of the families, SparseTables excepted: only a
// model with sparse contexts reads them, and at 17 MB they would be most of
// the memory a small run touches.
void InitTableFamilies(TableFamilies& f);

// Initialises SparseTables before their first use; later calls leave them as
// they are.
void PrepareSparseTables(TableFamilies& f);

}  // namespace vorl
