#include "coder/interpolation_table.h"

#include <initializer_list>

namespace {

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

inline double ClampUnit(double v) {
  if (v > 0 && v >= 1) return 1;
  if (!(v > 0)) return 0;
  return v;
}

TableFamilies Families;

}  // namespace

void InitRamp(InterpolationTable& t) {
  const float step = static_cast<float>(1.0 / 6.0);
  for (int r = 0; r < TableRows; r++)
    for (int c = 0; c < TableColumns; c++) t.Values[TableColumns * r + c] = static_cast<float>(c * static_cast<double>(step));
  for (float& n : t.Counts) n = 50;
  t.LastPrediction = 0;
  t.Selected = 0;
}

void InitFlat(InterpolationTable& t) {
  for (float& v : t.Values) v = 0.5f;
  for (float& n : t.Counts) n = 50;
  t.LastPrediction = 0;
  t.Selected = 0;
}

double Predict(InterpolationTable& t, float x, float y) {
  int ix, iy;
  double fx, fy;
  Locate(6.0 * x, TableColumns - 2, &ix, &fx);
  Locate(5.0 * y, TableRows - 2, &iy, &fy);
  int cell = TableColumns * iy + ix;
  t.Selected = static_cast<uint8_t>(cell);
  const float* v = t.Values + cell;
  float a = static_cast<float>((1 - fx) * v[0] + fx * v[1]);
  double b = (1 - fx) * v[TableColumns] + fx * v[TableColumns + 1];
  double p = ClampUnit((1 - fy) * a + fy * b);
  t.LastPrediction = static_cast<float>(p);
  return p;
}

void Adapt(InterpolationTable& t, bool hit, float rate) {
  float& count = t.Counts[t.Selected];
  count = static_cast<float>((1 - static_cast<double>(rate)) * count + 1);
  double r = 1 / static_cast<double>(count);
  float old = t.LastPrediction;
  double kept = (1 - r) * old;
  t.LastPrediction = static_cast<float>(hit ? kept + r : kept);
  double delta = static_cast<double>(t.LastPrediction) - old;
  float* v = t.Values + t.Selected;
  for (float* cell : {v, v + 1, v + TableColumns, v + TableColumns + 1})
    *cell = static_cast<float>(ClampUnit(*cell + delta));
}

void InitTableFamilies(TableFamilies& f) {
  for (InterpolationTable& t : f.SparseTables) InitRamp(t);
  for (InterpolationTable& t : f.MainTables) InitRamp(t);
  for (InterpolationTable& t : f.MixTables) InitFlat(t);
}

TableFamilies& ProcessTables() { return Families; }
