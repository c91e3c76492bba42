// Estimation and secondary estimation: pinned tuning-table entries, context
// weights from the worked examples, the deterministic symbol's sum over rows
// that do not all list it, the weights and probabilities of sparse
// contexts, the table indices chosen for a decision and what fresh tables
// answer, the adaptation targets of the mixing tables, and the exact coder
// calls of the first coded byte, hit and miss.
#include "coder/estimator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "alloc/block_allocator.h"
#include "allocator_support.h"
#include "coder/coding_loop.h"
#include "coder/interpolation_table.h"
#include "coder/model.h"
#include "coder/range_coder.h"
#include "coder/secondary_estimation.h"
#include "coder/tuning_tables.h"
#include "context/sparse_contexts.h"
#include "context/suffix_tree.h"
#include "context/suffix_tree_update.h"
#include "test_support.h"

using namespace vorl;

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<uint8_t, uint32_t>>;  // symbol, count; most recent first

using vorltest::MiB;
using vorltest::StartedAllocator;

std::unique_ptr<TableFamilies> FreshTables() {
  auto f = std::make_unique<TableFamilies>();
  InitTableFamilies(*f);
  PrepareSparseTables(*f);
  return f;
}

// An ordinary node with the given entries (children are leaves) and credit count.
Ref MakeNode(BlockAllocator& a, const Entries& entries, uint32_t credit = 0) {
  Ref r = AllocBlock(a, NodeRequest);
  ContextNode* n = NodeAt(a, r);
  n->K = static_cast<uint16_t>(entries.size());
  n->T = 0;
  n->O = credit;
  n->SparseLink = NoNode;
  n->List = AllocBlock(a, EntryRequest * static_cast<uint32_t>(entries.size()));
  SymbolList list = ListOf(a, n);
  for (uint32_t j = 0; j < entries.size(); j++) {
    list.SetSymbol(j, entries[j].first);
    list.SetCount(j, entries[j].second);
    list.SetChild(j, Leaf(0));
    n->T += entries[j].second;
  }
  return r;
}

TEST(TuningTables, PinnedEntries) {
  struct Case {
    const char* Name;
    double Value, Expected;
  };
  const Case cases[] = {
      {"CountCap row 9 col 0", static_cast<double>(CountCap[8 * 9 + 0]), 2600},
      {"CountCap row 3 col 0", static_cast<double>(CountCap[8 * 3 + 0]), 550},
      {"CountCap row 5 col 2", static_cast<double>(CountCap[8 * 5 + 2]), 999999},
      {"FloorGeneral row 5 col 2", FloorGeneral[8 * 5 + 2], 99},
      {"FloorGeneral row 4 col 1", FloorGeneral[8 * 4 + 1], 0.44f},
      {"FloorDeterministic row 9 col 0", FloorDeterministic[8 * 9 + 0], 35},
      {"FloorDeterministic row 8 col 7", FloorDeterministic[8 * 8 + 7], 12},
      {"CreditPriorDeterministic row 9 col 4", CreditPriorDeterministic[8 * 9 + 4], 999},
      {"CreditPriorDeterministic row 1 col 0", CreditPriorDeterministic[8 * 1 + 0], 0.28f},
      {"CreditPriorGeneral row 4 col 3", CreditPriorGeneral[8 * 4 + 3], 0.2857143f},
      {"CreditPriorGeneral row 5 col 2", CreditPriorGeneral[8 * 5 + 2], 0.15f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Value, c.Expected) << c.Name;
  // Rows by the deepest order + 1 (at most 9), columns by the order (at most 7).
  EXPECT_EQ(TuningIndex(4, 2), 42);
  EXPECT_EQ(TuningIndex(0, 0), 8);
  EXPECT_EQ(TuningIndex(8, 3), 75);
  EXPECT_EQ(TuningIndex(300, 100), 79);
}

// The expected weights are m · r, with q = 1/(g + 1) from the floor g,
// r = (O + f)/(T + f) from the prior f, and m = q + (1 − q) · (min(T, cap) − K)/T.
TEST(ContextWeights, WorkedExamplesAndLimits) {
  // K = 3, T = 10, O = 4 at order 2 under a deepest order 4: q = 0.01,
  // r = 4.15/10.15, m = 0.01 + 0.99 · 0.7.
  EXPECT_NEAR(ContextWeight(4, 2, SlotStatistics{3, 10, 4}, false), 0.287433, 5e-7);

  struct Case {
    const char* Name;
    uint32_t Order0, Order;
    SlotStatistics St;
    bool Deterministic;
    double Expected;
  };
  const Case cases[] = {
      {"worked example", 4, 2, {3, 10, 4}, false, 0.28743349778098221},
      // Deepest order 0 or 1: m = 1, only the credit prior matters.
      {"deepest order 0", 0, 0, {1, 1, 0}, true, (0 + 0.28f) / (1 + static_cast<double>(0.28f))},
      {"deepest order 1, general",
       1,
       1,
       {2, 5, 1},
       false,
       (1 + static_cast<double>(0.28f)) / (5 + static_cast<double>(0.28f))},
      {"deepest order 1, every occurrence new", 1, 0, {5, 5, 0}, false, 0.28f / (5 + static_cast<double>(0.28f))},
      // Occurrences counted in the diversity term are capped (2600 here).
      {"T below the cap", 8, 0, {10, 2599, 100}, false, 0.038385053919659073},
      {"T at the cap", 8, 0, {10, 2600, 100}, false, 0.038370347718821481},
      {"T above the cap", 8, 0, {10, 5000, 100}, false, 0.010471770447497343},
      {"K at least the capped T: m = q",
       8,
       0,
       {3000, 5000, 100},
       false,
       0.01 * ((100 + static_cast<double>(0.15f)) / (5000 + static_cast<double>(0.15f)))},
      // g = 4, f = 999: (0.2 + 0.8 · 0.9) · 999/1009.
      {"deterministic prior 999", 8, 4, {1, 10, 0}, true, 0.91088206144697736},
      // g = 35, f = 0.5, cap 2600: (1/36 + 35/36 · 0.975) · 7.5/40.5.
      {"deterministic row 9 col 0", 12, 0, {1, 40, 7}, true, 0.1806841563786008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_DOUBLE_EQ(ContextWeight(c.Order0, c.Order, c.St, c.Deterministic), c.Expected);
  }
  // At the cap the diversity term is (2600 − 10)/2600, above it (2600 − 10)/T.
  double atCap = ContextWeight(8, 0, SlotStatistics{10, 2600, 100}, false);
  double r = (100 + static_cast<double>(0.15f)) / (2600 + static_cast<double>(0.15f));
  EXPECT_NEAR(atCap, (0.01 + 0.99 * 2590.0 / 2600) * r, 1e-15);
  double above = ContextWeight(8, 0, SlotStatistics{10, 5000, 100}, false);
  double r2 = (100 + static_cast<double>(0.15f)) / (5000 + static_cast<double>(0.15f));
  EXPECT_NEAR(above, (0.01 + 0.99 * 2590.0 / 5000) * r2, 1e-15);
}

TEST(SecondaryEstimation, DistanceCodes) {
  struct Case {
    uint32_t MaxOrder1, Order, Code;
  };
  const Case cases[] = {
      {32, 32, 0}, {32, 31, 1}, {32, 30, 2}, {32, 29, 3}, {32, 28, 5}, {32, 27, 5}, {32, 26, 6}, {32, 25, 6},
      {32, 22, 8}, {32, 0, 19}, {64, 8, 31}, {64, 7, 31}, {64, 0, 31}, {60, 0, 31}, {3, 5, 31},  // above MaxOrder1: the
                                                                                                 // distance wraps
                                                                                                 // around
  };
  for (const Case& c : cases)
    EXPECT_EQ(DistanceCode(c.MaxOrder1, c.Order), c.Code) << "MaxOrder1 " << c.MaxOrder1 << " order " << c.Order;
}

// A root that has seen one byte, as before the first coded position.
struct OneByteModel {
  std::unique_ptr<BlockAllocator> A = StartedAllocator();
  uint8_t Data[2] = {'x', 'x'};
  DataBuffer D{Data, 0, 2};
  SuffixTree T;
  SparseContexts Sc;
  Estimator E;

  explicit OneByteModel(uint32_t sMaxOrder1 = 0) {
    InitSuffixTree(T, *A, 32, 256, true);
    InitSparseContexts(Sc, *A, sMaxOrder1);
    InitEstimator(E, *A, 32, sMaxOrder1);
    UpdateSuffixTree(T, *A, D, CodingOutcome{});
    D.Cur++;
  }

  // Puts records in use for the given nodes, in this order: (node, sOrder, RunLength).
  void UseSparse(const std::vector<std::tuple<Ref, uint8_t, uint8_t>>& records) {
    Ref previous = Sc.sListHead;
    for (size_t k = 0; k < records.size(); k++) {
      Ref rr = k == 0 ? Sc.sListHead : AllocBlock(*A, sListStructRequest);
      if (k > 0) {
        RecordAt(*A, previous)->NextStruct = rr;
        Sc.sListAllocated++;
      }
      sListStruct* r = RecordAt(*A, rr);
      r->sNode = std::get<0>(records[k]);
      r->sOrder = std::get<1>(records[k]);
      r->RunLength = std::get<2>(records[k]);
      r->Pattern = ((1u << r->RunLength) - 1) << (r->sOrder - r->RunLength);
      r->NextStruct = Sc.sListHead;
      Sc.sListTail = rr;
      Sc.InUse.push_back(rr);
      previous = rr;
    }
    Sc.sListInUse = static_cast<uint32_t>(records.size());
  }
};

TEST(Estimator, FirstCodedPositionHasTheRootAsItsWholeDeterministicRun) {
  OneByteModel m;
  PositionEstimate pe;
  EstimatePosition(m.E, pe, m.T, m.Sc, *m.A, m.D, 1);
  EXPECT_TRUE(pe.HasRun);
  EXPECT_EQ(pe.DeterministicSymbol, 'x');
  EXPECT_EQ(pe.HighSlots, 0u);
  EXPECT_EQ(pe.FirstOrdinary, 1u);
  EXPECT_EQ(pe.Rows, 0u);
  EXPECT_EQ(pe.Uniform, 1.0001);
  const double d = 0.28f / (1 + static_cast<double>(0.28f));  // K = 1, T = 1, O = 0 at order 0
  EXPECT_DOUBLE_EQ(pe.RunWeight, d);
  EXPECT_DOUBLE_EQ(pe.Total, d + 1.0001);
  EXPECT_FALSE(pe.SparseInUse);
  // (D + vote + e/256)/(H + D + e)
  double p = DeterministicProbability(pe);
  EXPECT_DOUBLE_EQ(p, (d + 1.0001 / 256) / (d + 1.0001));
  EXPECT_NEAR(p, 0.18268, 5e-6);
}

// Once memory is full a compressed path still grows along the data, while the
// shallower lists no longer take new bytes: an ordinary row may then lack the
// byte the run predicts, and adds nothing to its sum. The row's list holds two
// entries, so its count at index K would be the first child reference, which
// is set to a node here (a non-zero offset).
TEST(Estimator, RowThatDoesNotListTheDeterministicSymbolAddsNothingToItsSum) {
  auto a = StartedAllocator();
  uint8_t data[] = {'x', 'a', 'b', 'x'};
  DataBuffer d{data, 3, 4};
  SuffixTree t;
  InitSuffixTree(t, *a, 32, 256, true);
  SparseContexts sc;
  InitSparseContexts(sc, *a, 0);
  Estimator e;
  InitEstimator(e, *a, 32, 0);

  // Slot 0: a compressed node of order 3 at its own position, predicting 'x' (the byte at Text 0).
  Ref path = AllocBlock(*a, PathRecordRequest);
  *PathAt(*a, path) = PathRecord{0, 0, 0, NoNode};
  Ref compressed = AllocBlock(*a, NodeRequest);
  *NodeAt(*a, compressed) = ContextNode{PathCompressedK, 2, 1, NoNode, path};
  // Slot 2 (order 1) lists 'x'; slot 1 (order 2) does not, and its first child is slot 2's node.
  Ref lists = MakeNode(*a, {{'x', 2}, {'a', 3}, {'b', 1}}, 2);
  Ref lacks = MakeNode(*a, {{'a', 3}, {'b', 1}}, 1);
  SymbolList lacking = ListOf(*a, NodeAt(*a, lacks));
  lacking.SetChild(0, lists);
  ASSERT_NE(lists, 0u);
  ASSERT_EQ(lacking.Count(lacking.K), lists) << "the cell past the counts is the first child";
  *NodeAt(*a, t.Root) = *NodeAt(*a, MakeNode(*a, {{'x', 3}, {'a', 4}, {'b', 2}, {'q', 1}}));
  const Ref nodes[] = {compressed, lacks, lists, t.Root};
  const uint32_t orders[] = {3, 2, 1, 0};
  t.Set.SlotCount = 4;
  for (uint32_t i = 0; i < 4; i++) t.Set.Slots[i] = ActiveSlot{nodes[i], orders[i], 0, 0, 0};

  PositionEstimate pe;
  EstimatePosition(e, pe, t, sc, *a, d, 3);
  ASSERT_TRUE(pe.HasRun);
  EXPECT_EQ(pe.DeterministicSymbol, 'x');
  ASSERT_EQ(pe.FirstOrdinary, 1u);
  ASSERT_EQ(pe.Rows, 3u);
  // D, the vote (none), then row 0 adds nothing, row 1 w·2/6, row 2 w·3/10.
  double expected = pe.RunWeight + e.HighOrderVotes['x'];
  expected += e.ContextWeights[1] * 2 / 6;
  expected += e.ContextWeights[2] * 3 / 10;
  EXPECT_EQ(pe.DeterministicSum, expected);
  EXPECT_EQ(DeterministicProbability(pe), (expected + pe.Uniform / 256) / pe.Total);
  EXPECT_LT(DeterministicProbability(pe), 1.0);
}

TEST(Estimator, SparseWeightsAndProbabilities) {
  OneByteModel m(4);
  Ref first = MakeNode(*m.A, {{'x', 3}, {'y', 2}}, 1);  // K = 2, T = 5, O = 1
  Ref second = MakeNode(*m.A, {{'x', 1}}, 0);           // K = 1, T = 1, O = 0
  m.UseSparse({{first, 3, 1}, {second, 4, 2}});
  PositionEstimate pe;
  EstimatePosition(m.E, pe, m.T, m.Sc, *m.A, m.D, 1);
  ASSERT_TRUE(pe.SparseInUse);
  // (1/6 + (5/6)·3/5)·(7/6)/(31/6) = (2/3)·(7/31); (1/6)·(1/6)/(7/6) = 1/42.
  EXPECT_NEAR(m.E.SparseWeights[0], 0.150538, 5e-7);
  EXPECT_EQ(m.E.SparseWeights[0], static_cast<float>(14.0 / 93));
  EXPECT_EQ(m.E.SparseWeights[1], static_cast<float>(1.0 / 42));
  const double w0 = m.E.SparseWeights[0], w1 = m.E.SparseWeights[1];
  EXPECT_EQ(pe.SparseTotal, w0 + w1);

  SparseEstimate x = SparseProbability(m.E, pe, 'x');
  EXPECT_DOUBLE_EQ(x.Probability, (w0 * 3 / 5 + w1 * 1 / 1) / (w0 + w1));
  EXPECT_EQ(x.PairIndex, 1u);  // sOrder 3, RunLength 1: (1·2)/2 + 0
  SparseEstimate y = SparseProbability(m.E, pe, 'y');
  EXPECT_DOUBLE_EQ(y.Probability, (w0 * 2 / 5) / (w0 + w1));
  EXPECT_EQ(y.PairIndex, 1u);
  SparseEstimate z = SparseProbability(m.E, pe, 'z');
  EXPECT_EQ(z.Probability, 0.0);
  EXPECT_EQ(z.PairIndex, NoSparsePair);
  EXPECT_EQ(NoSparsePair, 496u);
}

TEST(Estimator, SparsePairOfEqualContributionsIsTheEarlierContexts) {
  struct Case {
    uint8_t FirstOrder, FirstRun, SecondOrder, SecondRun;
    uint32_t Pair;
  };
  const Case cases[] = {
      {3, 1, 4, 2, 1},      // (3 − 2)(3 − 1)/2 + 1 − 1
      {4, 2, 3, 1, 4},      // (4 − 2)(4 − 1)/2 + 2 − 1
      {32, 31, 2, 1, 495},  // the largest pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pair " + std::to_string(c.Pair));
    OneByteModel m(32);
    Ref one = MakeNode(*m.A, {{'x', 2}, {'q', 2}});
    Ref other = MakeNode(*m.A, {{'q', 2}, {'x', 2}});
    m.UseSparse({{one, c.FirstOrder, c.FirstRun}, {other, c.SecondOrder, c.SecondRun}});
    PositionEstimate pe;
    EstimatePosition(m.E, pe, m.T, m.Sc, *m.A, m.D, 1);
    EXPECT_EQ(SparseProbability(m.E, pe, 'x').PairIndex, c.Pair);
  }
}

// Once a position has made a few decisions its sparse sums are made for
// every byte at once; each must equal the search of every node bit for bit,
// the pair included, also where contexts tie and where no context lists a byte.
TEST(Estimator, SparseSumsByByteEqualTheSearchOfEveryNode) {
  OneByteModel m(8);
  std::vector<std::tuple<Ref, uint8_t, uint8_t>> records;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (uint32_t k = 0; k < 20; k++) {
    Entries entries;
    bool listed[256] = {};
    const uint32_t count = 1 + next() % (k < 10 ? 12 : 200);
    for (uint32_t x = 0; x < count; x++) {
      uint8_t c = static_cast<uint8_t>(next() % 224);  // bytes 224..255 are listed nowhere
      if (listed[c]) continue;
      listed[c] = true;
      entries.push_back({c, 1 + next() % (x % 3 == 0 ? 3 : 5000)});
    }
    const uint8_t order = static_cast<uint8_t>(2 + k % 6);
    records.push_back({MakeNode(*m.A, entries, next() % 4), order, static_cast<uint8_t>(1 + k % (order - 1))});
  }
  // Two contexts exactly alike: on every byte they list they tie.
  Ref twin = MakeNode(*m.A, {{'a', 2}, {'b', 1}, {'c', 7}}, 1);
  records.push_back({twin, 5, 2});
  records.push_back({MakeNode(*m.A, {{'a', 2}, {'b', 1}, {'c', 7}}, 1), 3, 1});
  m.UseSparse(records);
  PositionEstimate pe;
  EstimatePosition(m.E, pe, m.T, m.Sc, *m.A, m.D, 1);
  ASSERT_EQ(m.E.Sparse.Contexts, records.size());
  BuildSparseLookup(m.E.Sparse, m.E.SparseWeights);
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE("byte " + std::to_string(c));
    SparseEstimate searched = SparseProbability(m.E, pe, static_cast<uint8_t>(c));
    SparseEstimate looked = LookUpSparseProbability(m.E, pe, static_cast<uint8_t>(c));
    EXPECT_EQ(std::memcmp(&searched.Probability, &looked.Probability, sizeof(double)), 0);
    EXPECT_EQ(searched.PairIndex, looked.PairIndex);
    if (c >= 224) {
      EXPECT_EQ(looked.PairIndex, NoSparsePair);
    }
  }
}

// Five slots without path compression (orders 4..0) whose lists begin with
// a, b, a, a, c: the agreement bits of a decision come from these heads.
struct FiveSlots {
  std::unique_ptr<BlockAllocator> A = StartedAllocator();
  SuffixTree T;

  explicit FiveSlots(uint32_t slots = 5, const char* heads = "abaac") {
    InitSuffixTree(T, *A, slots - 1, slots - 1, false);
    T.Set.SlotCount = slots;
    for (uint32_t i = 0; i < slots; i++) {
      uint8_t head = static_cast<uint8_t>(heads[i < std::strlen(heads) ? i : std::strlen(heads) - 1]);
      T.Set.Slots[i].Node = MakeNode(*A, {{head, 1}, {'#', 1}});
      T.Set.Slots[i].Order = slots - 1 - i;
    }
  }
};

// The tables of a candidate decision from the row at `slot`, as the coding loop chooses them.
Refinement CandidateTables(TableFamilies& f, const FiveSlots& s, uint32_t slot, uint32_t u, uint32_t r, uint8_t c,
                           uint32_t pair, bool crowd) {
  AgreementTable agreement;
  const CandidateOrigin o = OriginOfRow(f, s.T, *s.A, slot, agreement);
  return CandidateRefinement(f, o, u, r, c, pair, SparseFeatures{true, crowd});
}

TEST(SecondaryEstimation, TablesChosenForADecisionAndWhatFreshTablesAnswer) {
  FiveSlots s;
  auto tables = FreshTables();
  struct Case {
    const char* Name;
    bool Candidate;
    uint8_t Symbol;
    uint32_t Slot, Excluded, Scale;  // candidates
    int Main;                        // index into MainTables, or -1 for none
    uint32_t Sparse;                 // index into SparseTables with pair 5 and the crowd flag
  };
  const Case cases[] = {
      // 8·order 4 + agreement of slots 1, 2, 3 (the first ordinary ones) with a (b, a, a)
      {"deterministic", false, 'a', 0, 0, 0, 8 * 4 + 0 + 2 + 1, 128 * 5 + 0 + 32 + 0},
      // 128·min(9, 7) + 8·order 3 + agreement of slots 2, 3, 4 (a, a, c)
      {"candidate at slot 1", true, 'a', 1, 9, 1000, 128 * 7 + 8 * 3 + 4 + 2 + 0, 128 * 5 + 64 + 32 + 1},
      // slots 5 and 6 lie beyond the root and never agree
      {"candidate at slot 3", true, 'c', 3, 2, 1000, 128 * 2 + 8 * 1 + 4 + 0 + 0, 128 * 5 + 64 + 32 + 3},
      // with no resolution left, no main table is read
      {"candidate with R = 0", true, 'a', 1, 3, 0, -1, 128 * 5 + 64 + 32 + 1},
  };
  const double xm = 0.3, xs = 0.7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without sparse contexts only the main table takes part; a fresh one answers x_m.
    Refinement rf;
    double p;
    if (c.Candidate) {
      AgreementTable agreement;
      const CandidateOrigin o = OriginOfRow(*tables, s.T, *s.A, c.Slot, agreement);
      rf.Main = CandidateMainTable(o, c.Excluded, c.Scale, c.Symbol);
      p = Refine(rf, xm, 0);
    } else {
      p = RefineDeterministic(*tables, rf, DeterministicDecision{c.Symbol, xm, 0, NoSparsePair, 1},
                              SparseFeatures{false, false}, s.T, *s.A);
      EXPECT_EQ(rf.Sparse, nullptr);
      EXPECT_EQ(rf.Mix, nullptr);
    }
    EXPECT_EQ(rf.Main, c.Main < 0 ? nullptr : &tables->MainTables[c.Main]);
    if (c.Main < 0)
      EXPECT_EQ(p, xm);
    else
      EXPECT_NEAR(p, xm, 1e-7);

    // With sparse contexts: fresh ramps answer their x, the flat mix 0.5.
    for (bool crowd : {true, false}) {
      SCOPED_TRACE(crowd ? "crowded" : "not crowded");
      if (c.Candidate)
        rf = CandidateTables(*tables, s, c.Slot, c.Excluded, c.Scale, c.Symbol, 5, crowd);
      else
        RefineDeterministic(*tables, rf, DeterministicDecision{c.Symbol, xm, xs, 5, 1}, SparseFeatures{true, crowd},
                            s.T, *s.A);
      EXPECT_EQ(rf.Main, c.Main < 0 ? nullptr : &tables->MainTables[c.Main]);
      EXPECT_EQ(rf.Sparse, &tables->SparseTables[c.Sparse - (crowd ? 0 : 32)]);
      EXPECT_EQ(rf.Mix, &tables->MixTables[5]);
      EXPECT_NEAR(Refine(rf, xm, xs), (xs + xm) / 2, 1e-7);
    }
  }
}

TEST(SecondaryEstimation, MainIndicesSaturateAtOrder15AndSevenExclusions) {
  FiveSlots s(21, "q");  // orders 20..0, every list headed by q
  auto tables = FreshTables();
  for (uint8_t symbol : {'q', 'z'}) {
    uint32_t agreement = symbol == 'q' ? 7 : 0;
    Refinement rf;
    RefineDeterministic(*tables, rf, DeterministicDecision{symbol, 0.5, 0, NoSparsePair, 1}, SparseFeatures{}, s.T,
                        *s.A);
    EXPECT_EQ(rf.Main, &tables->MainTables[8 * 15 + agreement]);
    AgreementTable bits;
    const CandidateOrigin o = OriginOfRow(*tables, s.T, *s.A, 2, bits);  // order 18
    EXPECT_EQ(CandidateMainTable(o, 200, 5, symbol), &tables->MainTables[128 * 7 + 8 * 15 + agreement]);
  }
}

TEST(SecondaryEstimation, NotANumberSparseProbabilityGivesZero) {
  FiveSlots s;
  auto tables = FreshTables();
  Refinement rf = CandidateTables(*tables, s, 1, 1, 100, 'a', 5, false);
  EXPECT_EQ(Refine(rf, 0.7, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(rf.pA, 0.0);
  EXPECT_EQ(rf.pC, 0.0);
  EXPECT_EQ(rf.w, 0.5);
}

TEST(SecondaryEstimation, AdaptationTargets) {
  struct Case {
    double Xm, Xs;
    bool Hit, MixRises;
  };
  // The mix target on a hit is (pC + pA)·w > pA, on a miss (pC + pA)·w < pA;
  // equality (pC = pA with w = 0.5) lowers the mix table either way.
  const Case cases[] = {
      {0.5, 0.5, true, false},  {0.5, 0.5, false, false}, {0.9, 0.1, true, true},
      {0.9, 0.1, false, false}, {0.1, 0.9, true, false},  {0.1, 0.9, false, true},
  };
  FiveSlots s;
  for (const Case& c : cases) {
    SCOPED_TRACE("x_m " + std::to_string(c.Xm) + " x_s " + std::to_string(c.Xs) + (c.Hit ? " hit" : " miss"));
    auto tables = FreshTables();
    Refinement rf = CandidateTables(*tables, s, 1, 1, 100, 'a', 7, false);
    Refine(rf, c.Xm, c.Xs);
    const float main = rf.Main->LastPrediction, sparse = rf.Sparse->LastPrediction;
    AdaptRefinement(rf, c.Hit);
    EXPECT_EQ(rf.Mix->LastPrediction > 0.5f, c.MixRises);
    EXPECT_NE(rf.Mix->LastPrediction, 0.5f);
    EXPECT_EQ(rf.Main->LastPrediction > main, c.Hit);
    EXPECT_EQ(rf.Sparse->LastPrediction > sparse, c.Hit);
    EXPECT_EQ(CellCount(*rf.Main, rf.Main->Selected), 50.90234375f);
  }

  // With R = 0 no main table is adapted.
  auto tables = FreshTables();
  Refinement rf = CandidateTables(*tables, s, 1, 1, 0, 'a', 7, false);
  Refine(rf, 0.4, 0.2);
  EXPECT_EQ(rf.pC, 0.4);
  AdaptRefinement(rf, true);
  for (const InterpolationTable& t : tables->MainTables)
    for (int i = 0; i < TableCells; i++) ASSERT_EQ(CellCount(t, i), 50.0f);
}

// The coded part of a message of decisions, driven by hand.
Bytes HandCoded(const std::vector<std::array<uint32_t, 3>>& decisions) {
  vorltest::CollectingSink out;
  RangeEncoder e;
  e.Sink = out.Sink;
  StartEncoder(e);
  for (const auto& d : decisions) Encode(e, d[0], d[1], d[2]);
  FlushEncoder(e);
  return out.Collected(e.Sink);
}

TEST(SymbolCoding, FirstCodedByteHitAndMissAreTheSpecifiedIntervals) {
  constexpr uint32_t F = 3064821;  // ⌊16777214 · p⌋ with p ≈ 0.18268
  constexpr uint32_t T24 = 1u << 24;
  struct Case {
    const char* Input;
    std::vector<std::array<uint32_t, 3>> Decisions;
    uint32_t CodedOrder, CodedSlot;
  };
  const Case cases[] = {
      {"xx", {{0, F + 1, T24}}, 0, 0},
      // the miss, then byte y as number 120 of the 255 bytes left (x is excluded)
      {"xy", {{F + 1, 16777215 - F, T24}, {7895160, 65793, T24}}, NotCoded, NotCoded},
  };
  EXPECT_EQ(uint64_t{120} * T24 / 255, 7895160u);
  EXPECT_EQ(T24 / 255, 65793u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    Bytes input(c.Input, c.Input + 2);
    Bytes expected = {input[0]};
    Bytes coded = HandCoded(c.Decisions);
    expected.insert(expected.end(), coded.begin(), coded.end());

    auto a = StartedAllocator();
    auto tables = FreshTables();
    Bytes data = input;
    DataBuffer d{data.data(), 0, 2};
    Model m(*a, d, *tables);
    StartModel(m, 32, 256, 0, true);
    ByteCoder bc;
    vorltest::CollectingSink out;
    bc.Encoder.Sink = out.Sink;
    ASSERT_EQ(CodeFile(m, bc, ProgressReporter{}), CodingEnd::Completed);
    Bytes packed = out.Collected(bc.Encoder.Sink);
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(m.Est.Outcome.CodedOrder, c.CodedOrder);
    EXPECT_EQ(m.Est.Outcome.CodedSlot, c.CodedSlot);
    EXPECT_EQ(m.BytesDone, 2u);

    // And back.
    auto b = StartedAllocator();
    auto decodeTables = FreshTables();
    Bytes restored(2, 0);
    DataBuffer dd{restored.data(), 0, 2};
    Model md(*b, dd, *decodeTables);
    StartModel(md, 32, 256, 0, true);
    ByteCoder dec;
    dec.Decoding = true;
    MemorySource(dec.Decoder.Source, packed.data(), packed.size());
    vorltest::CollectingSink written;
    dec.Restored = written.Sink;
    ASSERT_EQ(CodeFile(md, dec, ProgressReporter{}), CodingEnd::Completed);
    EXPECT_EQ(restored, input);
    EXPECT_EQ(written.Collected(dec.Restored), input);
    EXPECT_EQ(BytesGot(dec.Decoder.Source), packed.size());
    EXPECT_FALSE(dec.Decoder.Source.PastEnd);
  }
}

}  // namespace
