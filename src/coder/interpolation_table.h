// Adaptive two-dimensional interpolation tables: the secondary estimation of
// the model. A table maps a pair of probabilities (x, y) to a refined
// probability by bilinear interpolation on a grid of 6 rows (y = r/5) by 7
// columns (x = c/6), and after each decision moves the four cells it read by
// the amount its last answer moves towards the outcome, at a rate set by the
// count of the lower corner cell.
//
// Values and counts are stored single; the arithmetic between loads and stores
// is double, rounded to single only where a value is stored (and once inside
// Predict, where the lower row's interpolation is rounded).
#pragma once
#include <cstdint>

constexpr int TableRows = 6;
constexpr int TableColumns = 7;
constexpr int TableCells = TableRows * TableColumns;
constexpr float AdaptRate = 1.0f / 512;

struct InterpolationTable {
  float Values[TableCells];  // cell (r, c) is element 7·r + c
  float Counts[TableCells];  // only the selected (lower corner) count ever changes
  float LastPrediction;
  uint8_t Selected;          // cell (iy, ix) read by the last Predict
};

// Every row 0, s, 2s, ..., 6s with s = 1/6 in single precision: a fresh ramp
// table answers its x.
void InitRamp(InterpolationTable& t);
// Every cell 0.5: a fresh flat table answers 0.5.
void InitFlat(InterpolationTable& t);

// The refined probability, in [0, 1], before its rounding to single precision.
double Predict(InterpolationTable& t, float x, float y);

// Moves the table towards the outcome of the decision last predicted.
void Adapt(InterpolationTable& t, bool hit, float rate);

constexpr uint32_t MainTableCount = 1024;
constexpr uint32_t SparseTableCount = 65536;
constexpr uint32_t MixTableCount = 512;

// The three families; they learn over the whole run and are never reset.
struct TableFamilies {
  InterpolationTable MainTables[MainTableCount];      // (main-model, sparse) probability
  InterpolationTable SparseTables[SparseTableCount];  // (sparse, main-model) probability
  InterpolationTable MixTables[MixTableCount];        // mixing weight of the two refined values
};

void InitTableFamilies(TableFamilies& f);

// The process's families, initialised at start-up before anything else runs.
TableFamilies& ProcessTables();
