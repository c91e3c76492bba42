#include "coder/interpolation_table.h"

namespace vorl {

namespace {

CountSequence MakeCountSequence() {
  CountSequence q;
  float count = 50;
  int k = 0;
  for (;;) {
    q.Count[k] = count;
    q.Reciprocal[k] = 1 / static_cast<double>(count);
    float next = static_cast<float>((1 - static_cast<double>(AdaptRate)) * count + 1);
    // Stops at the fixed point or at the last array slot, so k stays below MaxSteps and Last is
    // the highest step filled.
    if (next == count || k + 1 == CountSequence::MaxSteps) break;
    count = next;
    k++;
  }
  q.Last = static_cast<uint16_t>(k);
  return q;
}

InterpolationTable Made(void (*init)(InterpolationTable&)) {
  InterpolationTable t;
  init(t);
  return t;
}

// Every table starts as one of these two, copied; made at their first use.
const InterpolationTable& FreshRamp() {
  static const InterpolationTable ramp = Made(InitRamp);
  return ramp;
}

const InterpolationTable& FreshFlat() {
  static const InterpolationTable flat = Made(InitFlat);
  return flat;
}

}  // namespace

const CountSequence AdaptCounts = MakeCountSequence();

void InitRamp(InterpolationTable& t) {
  // Single 1/6 lies slightly above the true value, yet six times it, about 1.00000003, rounds to 1
  // when stored, so the last column stays within [0, 1].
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
  const InterpolationTable& ramp = FreshRamp();
  const InterpolationTable& flat = FreshFlat();
  for (InterpolationTable& t : f.MainTables) t = ramp;
  for (InterpolationTable& t : f.MixTables) t = flat;
  // Makes the next PrepareSparseTables fill the sparse tables afresh, even if they were filled and
  // adapted before.
  f.SparseReady = false;
}

void PrepareSparseTables(TableFamilies& f) {
  if (f.SparseReady) return;
  const InterpolationTable& ramp = FreshRamp();
  for (InterpolationTable& t : f.SparseTables) t = ramp;
  f.SparseReady = true;
}

}  // namespace vorl
