#include "coder/interpolation_table.h"

namespace {

CountSequence MakeCountSequence() {
  CountSequence q;
  float count = 50;
  int k = 0;
  for (;;) {
    q.Count[k] = count;
    q.Reciprocal[k] = 1 / static_cast<double>(count);
    float next = static_cast<float>((1 - static_cast<double>(AdaptRate)) * count + 1);
    if (next == count || k + 1 == CountSequence::MaxSteps) break;
    count = next;
    k++;
  }
  q.Last = static_cast<uint16_t>(k);
  return q;
}

TableFamilies Families;

InterpolationTable FreshRamp, FreshFlat;

}  // namespace

const CountSequence AdaptCounts = MakeCountSequence();

void InitRamp(InterpolationTable& t) {
  const float step = static_cast<float>(1.0 / 6.0);
  for (int r = 0; r < TableRows; r++)
    for (int c = 0; c < TableColumns; c++)
      t.Values[TableColumns * r + c] = static_cast<float>(c * static_cast<double>(step));
  for (uint16_t& s : t.CountStep) s = 0;
  t.LastPrediction = 0;
  t.Selected = 0;
}

void InitFlat(InterpolationTable& t) {
  for (float& v : t.Values) v = 0.5f;
  for (uint16_t& s : t.CountStep) s = 0;
  t.LastPrediction = 0;
  t.Selected = 0;
}

void InitTableFamilies(TableFamilies& f) {
  InitRamp(FreshRamp);
  InitFlat(FreshFlat);
  for (InterpolationTable& t : f.MainTables) t = FreshRamp;
  for (InterpolationTable& t : f.MixTables) t = FreshFlat;
  f.SparseReady = false;
}

void PrepareSparseTables(TableFamilies& f) {
  if (f.SparseReady) return;
  for (InterpolationTable& t : f.SparseTables) t = FreshRamp;
  f.SparseReady = true;
}

TableFamilies& ProcessTables() { return Families; }
