// Interpolation tables: the initial grids, bilinear reading (with the lower
// row's value rounded to single precision), the selected cell, the clamps,
// not-a-number inputs, and the adaptation of the four cells read with the
// count of the lower corner.
#include "coder/interpolation_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace vorl;

namespace {

// The count sequence is shared by all tables and made once per process.
constexpr int Cell(int row, int column) { return TableColumns * row + column; }

InterpolationTable Ramp() {
  InterpolationTable t;
  InitRamp(t);
  return t;
}

InterpolationTable Flat() {
  InterpolationTable t;
  InitFlat(t);
  return t;
}

TEST(InterpolationTables, FreshGrids) {
  // 1/6 in single precision times each column, rounded to single: column 5 is
  // one unit in the last place above the float nearest to 5/6.
  const float ramp[TableColumns] = {0.0f, 0.166666672f, 0.333333343f, 0.5f, 0.666666687f, 0.833333373f, 1.0f};
  EXPECT_EQ(ramp[5], std::nextafter(static_cast<float>(5.0 / 6.0), 2.0f));
  InterpolationTable r = Ramp(), f = Flat();
  for (int row = 0; row < TableRows; row++)
    for (int c = 0; c < TableColumns; c++) {
      EXPECT_EQ(r.Values[Cell(row, c)], ramp[c]) << "ramp cell " << row << "," << c;
      EXPECT_EQ(f.Values[Cell(row, c)], 0.5f);
    }
  for (int i = 0; i < TableCells; i++) {
    EXPECT_EQ(CellCount(r, i), 50.0f);
    EXPECT_EQ(CellCount(f, i), 50.0f);
  }
}

TEST(InterpolationTables, FreshRampAnswersItsXAndFlatAnswersOneHalf) {
  struct Case {
    float X, Y;
    int Selected;
  };
  const Case cases[] = {
      {0.0f, 0.0f, Cell(0, 0)}, {0.3f, 0.7f, Cell(3, 1)}, {0.5f, 0.5f, Cell(2, 3)}, {0.9f, 0.1f, Cell(0, 5)},
      {1.0f, 1.0f, Cell(4, 5)}, {1.0f, 0.0f, Cell(0, 5)}, {0.0f, 1.0f, Cell(4, 0)}, {0.18267764f, 0.0f, Cell(0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.X) + " y " + std::to_string(c.Y));
    InterpolationTable r = Ramp();
    double p = Predict(r, c.X, c.Y);
    EXPECT_NEAR(p, c.X, 1e-7);
    EXPECT_EQ(r.Selected, c.Selected);
    EXPECT_EQ(r.LastPrediction, static_cast<float>(p));
    InterpolationTable f = Flat();
    EXPECT_EQ(Predict(f, c.X, c.Y), 0.5);
  }
  InterpolationTable r = Ramp();
  EXPECT_EQ(Predict(r, 1.0f, 1.0f), 1.0);  // exactly, from the last column pair with fx = 1
  EXPECT_EQ(Predict(r, 0.0f, 0.0f), 0.0);
}

TEST(InterpolationTables, LowerRowIsRoundedToSinglePrecisionBeforeTheVerticalStep) {
  InterpolationTable t = Ramp();
  t.Values[Cell(0, 0)] = 0.1f;
  t.Values[Cell(0, 1)] = 0.2f;
  t.Values[Cell(1, 0)] = 0.3f;
  t.Values[Cell(1, 1)] = 0.7f;
  const float x = 0.1f, y = 0.1f;
  double fx = 6.0 * x, fy = 5.0 * y;
  float a = static_cast<float>((1 - fx) * 0.1f + fx * 0.2f);
  double b = (1 - fx) * 0.3f + fx * 0.7f;
  double expected = (1 - fy) * a + fy * b;
  double allDouble = (1 - fy) * ((1 - fx) * 0.1f + fx * 0.2f) + fy * b;
  ASSERT_NE(expected, allDouble);  // the case tells the two roundings apart
  EXPECT_EQ(Predict(t, x, y), expected);
  EXPECT_EQ(t.Selected, Cell(0, 0));
}

TEST(InterpolationTables, HitAfterReadingTheOriginMovesTheFourCellsByTheSameAmount) {
  InterpolationTable t = Ramp();
  const InterpolationTable before = t;
  ASSERT_EQ(Predict(t, 0.0f, 0.0f), 0.0);
  Adapt(t, true);
  EXPECT_EQ(CellCount(t, Cell(0, 0)), 50.90234375f);
  const float step = static_cast<float>(1 / 50.90234375);
  EXPECT_EQ(t.LastPrediction, step);
  for (int i = 0; i < TableCells; i++) {
    SCOPED_TRACE("cell " + std::to_string(i));
    bool moved = i == Cell(0, 0) || i == Cell(0, 1) || i == Cell(1, 0) || i == Cell(1, 1);
    float expected = moved ? static_cast<float>(static_cast<double>(before.Values[i]) + step) : before.Values[i];
    EXPECT_EQ(t.Values[i], expected);
    if (i != Cell(0, 0)) {
      EXPECT_EQ(CellCount(t, i), 50.0f);
    }
  }
  EXPECT_GT(t.Values[Cell(0, 1)], before.Values[Cell(0, 1)]);
}

TEST(InterpolationTables, MissAfterAPredictionOfZeroOnlyAdvancesTheCount) {
  InterpolationTable t = Ramp();
  const InterpolationTable before = t;
  Predict(t, 0.0f, 0.0f);
  Adapt(t, false);
  EXPECT_EQ(t.LastPrediction, 0.0f);
  EXPECT_EQ(CellCount(t, Cell(0, 0)), 50.90234375f);
  for (int i = 0; i < TableCells; i++) EXPECT_EQ(t.Values[i], before.Values[i]) << "cell " << i;
}

TEST(InterpolationTables, CountsFollowTheirRecurrenceUpToItsFixedPoint) {
  InterpolationTable t = Flat();
  const float first[] = {50.90234375f, 51.802925f, 52.701748f};
  for (float count : first) {
    Predict(t, 0.25f, 0.25f);
    Adapt(t, true);
    EXPECT_FLOAT_EQ(CellCount(t, t.Selected), count);
  }
  // n = (1 − rate)·n + 1 in single precision, with the reciprocal of the
  // stored count as the step: over thousands of adaptations, and past the
  // point where the count stops changing.
  float count = CellCount(t, t.Selected);
  for (int i = 0; i < 7000; i++) {
    Predict(t, 0.25f, 0.25f);
    float old = t.LastPrediction;
    bool hit = i % 3 == 0;
    Adapt(t, hit);
    count = static_cast<float>((1 - static_cast<double>(AdaptRate)) * count + 1);
    ASSERT_EQ(CellCount(t, t.Selected), count) << "adaptation " << i;
    double r = 1 / static_cast<double>(count);
    ASSERT_EQ(t.LastPrediction, static_cast<float>(hit ? (1 - r) * old + r : (1 - r) * old)) << "adaptation " << i;
  }
  EXPECT_EQ(count, 511.9921875f);
  for (int i = 0; i < TableCells; i++) {
    if (i != Cell(1, 1)) {
      EXPECT_EQ(CellCount(t, i), 50.0f) << "count " << i;
    }
  }
}

TEST(InterpolationTables, CellsAreClampedToTheUnitInterval) {
  // x = 0.9 reads columns 5 and 6; a hit pushes column 6 (already 1) upwards.
  InterpolationTable up = Ramp();
  Predict(up, 0.9f, 0.1f);
  Adapt(up, true);
  EXPECT_EQ(up.Values[Cell(0, 6)], 1.0f);
  EXPECT_EQ(up.Values[Cell(1, 6)], 1.0f);
  EXPECT_GT(up.Values[Cell(0, 5)], 0.833333373f);
  // x = 0.1 reads columns 0 and 1; a miss pushes column 0 (at 0) downwards.
  InterpolationTable down = Ramp();
  Predict(down, 0.1f, 0.1f);
  Adapt(down, false);
  EXPECT_EQ(down.Values[Cell(0, 0)], 0.0f);
  EXPECT_EQ(down.Values[Cell(1, 0)], 0.0f);
  EXPECT_LT(down.Values[Cell(0, 1)], 0.166666672f);
  // Predictions are clamped as well.
  InterpolationTable over = Flat();
  for (float& v : over.Values) v = 1.0f;
  EXPECT_EQ(Predict(over, 1.0f, 1.0f), 1.0);
  EXPECT_EQ(Predict(over, 1.5f, 0.5f), 1.0);
}

TEST(InterpolationTables, InputsOfOneStayInsideTheGrid) {
  InterpolationTable t = Ramp();
  const InterpolationTable before = t;
  Predict(t, 1.0f, 1.0f);
  EXPECT_EQ(t.Selected, Cell(4, 5));
  Adapt(t, false);
  const float step = static_cast<float>(1 / 50.90234375);
  EXPECT_EQ(t.LastPrediction, static_cast<float>((1 - 1 / 50.90234375) * 1.0));
  for (int i = 0; i < TableCells; i++) {
    bool moved = i == Cell(4, 5) || i == Cell(4, 6) || i == Cell(5, 5) || i == Cell(5, 6);
    if (!moved) {
      EXPECT_EQ(t.Values[i], before.Values[i]) << "cell " << i;
    }
    if (i != Cell(4, 5)) {
      EXPECT_EQ(CellCount(t, i), 50.0f) << "count " << i;
    }
  }
  EXPECT_LT(t.Values[Cell(5, 6)], 1.0f);  // the very last cell moved
  EXPECT_NEAR(t.Values[Cell(5, 6)], 1.0f - step, 1e-7);
}

TEST(InterpolationTables, NotANumberReadsCellZeroOfItsDimensionAndYieldsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float X, Y;
    int Selected;
  };
  const Case cases[] = {{nan, 0.5f, Cell(2, 0)}, {0.5f, nan, Cell(0, 3)}, {nan, nan, Cell(0, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("selected " + std::to_string(c.Selected));
    InterpolationTable t = Ramp();
    EXPECT_EQ(Predict(t, c.X, c.Y), 0.0);
    EXPECT_EQ(t.Selected, c.Selected);
    EXPECT_EQ(t.LastPrediction, 0.0f);
    // The adaptation works from a last prediction of 0.
    const float before = t.Values[c.Selected + 1];
    Adapt(t, true);
    EXPECT_EQ(t.LastPrediction, static_cast<float>(1 / 50.90234375));
    EXPECT_EQ(t.Values[c.Selected + 1], static_cast<float>(static_cast<double>(before) + t.LastPrediction));
  }
}

// Along row 0 the answer is a single value, so PredictAlone may hand it
// straight to the adaptation instead of the stored LastPrediction: both must
// move the table identically, whatever the input (out of range and
// not-a-number too).
TEST(InterpolationTables, AnswerOnRowZeroHandedToTheAdaptationEqualsTheStoredOne) {
  const float xs[] = {0.0f,  0.004f, 0.1f, 1 / 6.0f, 0.5f,
                      0.93f, 1.0f,   1.2f, -0.3f,    std::numeric_limits<float>::quiet_NaN()};
  InterpolationTable stored = Ramp(), handed = Ramp();
  for (int i = 0; i < 400; i++) {
    const float x = xs[i % 10];
    const bool hit = i % 7 < 3;
    double p = Predict(stored, x, 0.0f);
    const double alone = PredictAlone(handed, x);
    ASSERT_EQ(alone, p) << "decision " << i;
    ASSERT_EQ(static_cast<double>(stored.LastPrediction), p) << "decision " << i;
    Adapt(stored, hit);
    AdaptAlone(handed, alone, hit);
    ASSERT_EQ(std::memcmp(stored.Values, handed.Values, sizeof stored.Values), 0) << "decision " << i;
    ASSERT_EQ(std::memcmp(stored.CountStep, handed.CountStep, sizeof stored.CountStep), 0) << "decision " << i;
    ASSERT_EQ(stored.LastPrediction, handed.LastPrediction) << "decision " << i;
  }
}

// Along row 0 the answer is the lower pair's interpolation rounded to single
// and clamped; inside the grid the clamp can never act, and Predict leaves it
// out there. Cells at 0, at 1 and just inside them, inputs on the column
// edges, at 1, outside the grid and not a number.
TEST(InterpolationTables, RowZeroAnswerIsTheClampedSingleInterpolation) {
  const float cells[] = {0.0f, 1.0f, std::nextafter(1.0f, 0.0f), 1e-30f, 0.5f, 0.3f, 1e-7f, 0.999f};
  const float xs[] = {0.0f,
                      1e-9f,
                      1 / 6.0f,
                      std::nextafter(1 / 6.0f, 1.0f),
                      0.5f,
                      5 / 6.0f,
                      0.99f,
                      1.0f,
                      1.25f,
                      -0.2f,
                      std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()};
  for (int seed = 0; seed < 64; seed++) {
    InterpolationTable t = Ramp();
    for (int i = 0; i < TableCells; i++) t.Values[i] = cells[(i * 5 + seed * 3 + i * i * seed) % 8];
    for (float x : xs) {
      double scaled = 6.0 * x, fx = scaled;
      int ix = 0;
      if (scaled >= TableColumns - 1) {
        ix = TableColumns - 2;
        fx = scaled - ix;
      } else if (scaled >= 1.0) {
        ix = static_cast<int>(scaled);
        fx = scaled - ix;
      }
      double a = static_cast<float>((1 - fx) * t.Values[ix] + fx * t.Values[ix + 1]);
      double expected = a > 0 ? (a < 1 ? a : 1) : 0;
      InterpolationTable read = t;
      ASSERT_EQ(Predict(read, x, 0.0f), expected) << "seed " << seed << " x " << x;
      ASSERT_EQ(read.LastPrediction, static_cast<float>(expected));
      ASSERT_EQ(read.Selected, ix);
    }
  }
}

// The sparse family is initialised before its first use only, and only once:
// a table it has adapted stays as it is when another model asks for it.
TEST(InterpolationTables, FamiliesStartRampRampFlat) {
  auto f = std::make_unique<TableFamilies>();
  InitTableFamilies(*f);
  for (uint32_t i : {0u, 1023u}) EXPECT_NEAR(Predict(f->MainTables[i], 0.25f, 0.75f), 0.25, 1e-7);
  for (uint32_t i : {0u, 511u}) EXPECT_EQ(Predict(f->MixTables[i], 0.9f, 0.1f), 0.5);
  EXPECT_FALSE(f->SparseReady);
  PrepareSparseTables(*f);
  for (uint32_t i : {0u, 65535u}) EXPECT_NEAR(Predict(f->SparseTables[i], 0.6f, 0.2f), 0.6, 1e-7);
  Adapt(f->SparseTables[0], true);
  const float moved = f->SparseTables[0].LastPrediction;
  PrepareSparseTables(*f);
  EXPECT_EQ(f->SparseTables[0].LastPrediction, moved);
  EXPECT_EQ(CellCount(f->SparseTables[0], f->SparseTables[0].Selected), 50.90234375f);
}

}  // namespace
