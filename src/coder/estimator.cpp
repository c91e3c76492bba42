#include "coder/estimator.h"

#include <cassert>

#include "coder/tuning_tables.h"
#include "platform/compiler.h"

namespace vorl {

void InitEstimator(Estimator& e, BlockAllocator& a, uint32_t maxOrder1, uint32_t sMaxOrder1) {
  e.MaxOrder1 = maxOrder1;
  uint64_t rows = uint64_t{maxOrder1} + 1;
  e.RelFreq = static_cast<float*>(NewMAllocBlock(a, rows * 256 * sizeof(float)));
  // The weights are single values; kept as doubles they are read without a
  // conversion, and they are charged as the single array they are.
  e.ContextWeights = static_cast<double*>(NewMAllocBlockChargedAs(a, rows * sizeof(double), 1, rows * sizeof(float)));
  uint32_t capacity = sMaxOrder1 * (sMaxOrder1 - 1) / 2;
  if (sMaxOrder1 != 0) e.SparseWeights = static_cast<float*>(NewMAllocBlock(a, uint64_t{capacity} * sizeof(float)));
  e.SparseCapacity = capacity;
  if (sMaxOrder1 != 0) ReserveSparseLookup(e.Sparse, capacity);
  e.Outcome.RelFreq = e.RelFreq;
}

namespace {

WeightTables MakeWeightTables() {
  WeightTables w;
  for (int idx = 0; idx < TuningEntries; idx++) {
    uint32_t cap = static_cast<uint32_t>(CountCap[idx]);
    auto parameters = [cap](float floor, float prior) {
      double q = 1 / (static_cast<double>(floor) + 1);
      return WeightParameters{q, 1 - q, static_cast<double>(prior), cap};
    };
    w.Deterministic[idx] = parameters(FloorDeterministic[idx], CreditPriorDeterministic[idx]);
    w.General[idx] = parameters(FloorGeneral[idx], CreditPriorGeneral[idx]);
  }
  return w;
}

}  // namespace

const WeightTables Weights = MakeWeightTables();

namespace {

// High-order votes: each slot on a compressed path above MaxOrder1 votes for
// its predicted byte, by its total times the path's length. Returns the
// number of such slots, h (they come first), and their weights' sum.
//
// Neighbouring slots mostly vote for the same byte: its running vote is kept
// at hand, rounded to single after every addition as when stored. The loop
// reads through locals only: the stores to the votes could otherwise be taken
// to change the tree's fields.
uint32_t CastHighOrderVotes(Estimator& e, const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d,
                            double* high) {
  float* votes = e.HighOrderVotes;
  const ActiveSlot* const first = t.Set.Slots;
  const ActiveSlot* slot = first;
  const uint8_t* base = a.Base;
  const uint8_t* data = d.Start;
  const uint32_t maxOrder1 = t.MaxOrder1;
  const double actualMO = t.ActualMO;
  double sum = 0;
  int current = -1;
  float vote = 0;
  for (; slot->Order > maxOrder1; slot++) {
    const ContextNode* n = NodeAt(base, slot->Node);
    assert(n->K == PathCompressedK);  // only a compressed path goes above MaxOrder1
    const PathRecord* path = PathAt(base, n->List);
    const uint32_t pos = slot->PathPos;
    assert(path->Text + pos < d.Cur);
    uint64_t total = pos != 0 ? slot->PathT : n->T;
    // The product of a 32-bit total and a 16-bit length is exact in double.
    double w = static_cast<double>(total * (path->Last + 1u)) / actualMO;
    sum += w;
    uint8_t c = data[path->Text + pos];
    if (c != current) {
      if (current >= 0) votes[current] = vote;
      current = c;
      vote = votes[c];
      if (vote == 0) e.VotedBytes[e.VotedCount++] = c;  // every vote is above 0
    }
    vote = static_cast<float>(vote + w);
  }
  if (current >= 0) votes[current] = vote;
  *high = sum;
  return static_cast<uint32_t>(slot - first);
}

// The tuning tables' entries for the contexts of one position, by the order of
// its deepest context: the weight of a context of order o takes column
// min(o, 7) of the row.
struct WeightRow {
  const WeightParameters* Deterministic;
  const WeightParameters* General;
  bool Deep;

  explicit WeightRow(uint32_t order0)
      : Deterministic(Weights.Deterministic + TuningIndex(order0, 0)),
        General(Weights.General + TuningIndex(order0, 0)),
        Deep(order0 + 1 >= 3) {}
  static uint32_t Column(uint32_t order) { return order < 7 ? order : 7; }
};

// The deterministic run: from slot h on, the compressed slots, or the
// ordinary ones with a single entry. Sets the run's fields and the rows after
// it; its weight is summed as it is found, unrounded.
void FindRun(PositionEstimate& pe, const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d,
             const WeightRow& weights) {
  const ActiveContextSet& s = t.Set;
  const uint32_t h = pe.HighSlots;
  uint32_t f = h;
  double run = 0;
  const ContextNode* nh = NodeAt(a, s.Slots[h].Node);
  pe.HasRun = nh->K == PathCompressedK || nh->K == 1;
  if (pe.HasRun) {
    const uint16_t kind = nh->K;
    pe.DeterministicSymbol = kind == 1 ? ListOf(a, nh).Symbol(0) : PredictedCharacter(a, t, d, h);
    for (; f < s.SlotCount && NodeAt(a, s.Slots[f].Node)->K == kind; f++) {
      assert(kind == PathCompressedK || SlotOrder(t, f) <= t.MaxOrder1);
      const WeightParameters& w = weights.Deterministic[WeightRow::Column(SlotOrder(t, f))];
      run += ContextWeight(w, weights.Deep, EffectiveStatistics(a, t, f));
    }
  }
  pe.RunWeight = run;
  pe.FirstOrdinary = f;
  pe.Rows = s.SlotCount - f;
}

// The weight of every ordinary row, stored single, and added to *sum in row
// order. Along with them the deterministic symbol's sum, D and its vote, then
// each row's part of it. A row lists the symbol as long as the model grows;
// once memory is full, a compressed path goes on along the data while the
// shallower lists stay as they are, and a row that lacks the symbol adds
// nothing.
void WeighOrdinaryRows(Estimator& e, PositionEstimate& pe, const SuffixTree& t, const BlockAllocator& a,
                       const WeightRow& weights, double* sum) {
  assert(pe.Rows <= e.MaxOrder1 + 1);  // the rows of RelFreq and ContextWeights
  const ActiveSlot* const slots = t.Set.Slots + pe.FirstOrdinary;
  const uint8_t ds = pe.DeterministicSymbol;
  double deterministicSum = pe.HasRun ? pe.RunWeight + e.HighOrderVotes[ds] : 0;
  for (uint32_t j = 0; j < pe.Rows; j++) {
    const ContextNode* n = NodeAt(a, slots[j].Node);
    assert(n->K != PathCompressedK && slots[j].Order <= t.MaxOrder1);  // the compressed slots come first
    SlotStatistics st{n->K, n->T, n->O};
    const uint32_t col = WeightRow::Column(slots[j].Order);
    const WeightParameters& parameters = n->K == 1 ? weights.Deterministic[col] : weights.General[col];
    const float w = static_cast<float>(ContextWeight(parameters, weights.Deep, st));
    e.ContextWeights[j] = w;
    *sum += w;
    if (pe.HasRun) {
      SymbolList list = ListOf(a, n);
      uint32_t x = list.Find(ds);
      if (x < list.K) deterministicSum += static_cast<double>(w) * static_cast<double>(list.Count(x)) / n->T;
    }
  }
  pe.DeterministicSum = deterministicSum;
}

// The weight of every sparse context in use, stored single, and their sum SS.
void WeighSparseContexts(Estimator& e, PositionEstimate& pe, const SparseContexts& sc, const BlockAllocator& a) {
  const SparseLookup& l = e.Sparse;
  GatherSparseContexts(e.Sparse, sc, a);
  double total = 0;
  for (uint32_t k = 0; k < l.Contexts; k++) {
    const uint32_t occurrences = l.Totals[k];
    const uint32_t novel = occurrences - l.Lists[k].K;
    const double diversity = 1.0 / 6 + (5.0 / 6) * novel / occurrences;
    e.SparseWeights[k] = static_cast<float>((diversity * (l.Credits[k] + 1.0 / 6)) / (occurrences + 1.0 / 6));
    total += e.SparseWeights[k];
  }
  pe.SparseTotal = total;
}

}  // namespace

void EstimatePosition(Estimator& e, PositionEstimate& pe, const SuffixTree& t, const SparseContexts& sc,
                      const BlockAllocator& a, const DataBuffer& d, uint32_t bytesDone) {
  const ActiveContextSet& s = t.Set;
  pe.Order0 = SlotOrder(t, 0);
  // The update has asked for the nodes; their lists and path records are
  // asked for now, so that they arrive while the votes and weights are made.
  for (uint32_t i = 0; i < s.SlotCount; i++) {
    assert(i == 0 || s.Slots[i].Order < s.Slots[i - 1].Order);  // deepest first
    VORL_PREFETCH(a.At(NodeAt(a, s.Slots[i].Node)->List));
  }
  assert(s.Slots[s.SlotCount - 1].Node == t.Root && s.Slots[s.SlotCount - 1].Order == 0);

  double high = 0;
  pe.HighSlots = t.PathCompression && pe.Order0 > t.MaxOrder1 ? CastHighOrderVotes(e, t, a, d, &high) : 0;
  const WeightRow weights(pe.Order0);
  FindRun(pe, t, a, d, weights);
  double sum = high + pe.RunWeight;  // then each ordinary weight as stored, in row order
  WeighOrdinaryRows(e, pe, t, a, weights, &sum);
  pe.Uniform = 1.0 / bytesDone + 0.0001;
  pe.UniformShare = pe.Uniform / 256;
  pe.Total = sum + pe.Uniform;

  pe.SparseInUse = sc.sListInUse > 0;
  if (pe.SparseInUse) WeighSparseContexts(e, pe, sc, a);
}

double DeterministicProbability(const PositionEstimate& pe) {
  return (pe.DeterministicSum + pe.UniformShare) / pe.Total;
}

SparseEstimate SparseProbability(const Estimator& e, const PositionEstimate& pe, uint8_t c) {
  const SparseLookup& l = e.Sparse;
  double sum = 0, best = 0;
  uint32_t pair = NoSparsePair;
  for (uint32_t k = 0; k < l.Contexts; k++) {
    if (k + 8 < l.Contexts) VORL_PREFETCH(l.Lists[k + 8].Block);
    const SymbolList& list = l.Lists[k];
    uint32_t j = list.Find(c);
    if (j < list.K) {
      double value = e.SparseWeights[k] * static_cast<double>(list.Count(j)) / l.Totals[k];
      sum += value;
      KeepLargest(value, l.Pairs[k], &best, &pair);
    }
  }
  return SparseEstimate{sum / pe.SparseTotal, sum == 0 ? NoSparsePair : pair};
}

namespace {

// Count/T of every entry of a list, rounded to single. While T is below 2^24
// every count and T are exact in single precision, and then the single
// division gives the same rounded quotient as the double one (a double
// rounding through 53 bits is innocuous for a quotient of 24-bit numbers).
void RelativeFrequencies(const SymbolList& list, uint32_t total, float* row) {
  const uint8_t* counts = list.Block + list.K;
  if (total >= (1u << 24)) {
    for (uint32_t x = 0; x < list.K; x++)
      row[list.Symbol(x)] = static_cast<float>(static_cast<double>(SymbolList::Load(counts + 4 * x)) / total);
    return;
  }
  uint32_t x = 0;
#if VORL_SSE2
  // Four quotients at a time, each stored at its byte (a byte is listed once,
  // so the order of the stores does not matter).
  const __m128 t4 = _mm_set1_ps(static_cast<float>(total));
  for (; x + 4 <= list.K; x += 4) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + 4 * x));
    __m128 q = _mm_div_ps(_mm_cvtepi32_ps(c), t4);
    uint32_t s4 = SymbolList::Load(list.Block + x);
    _mm_store_ss(row + (s4 & 255), q);
    _mm_store_ss(row + ((s4 >> 8) & 255), _mm_shuffle_ps(q, q, 1));
    _mm_store_ss(row + ((s4 >> 16) & 255), _mm_shuffle_ps(q, q, 2));
    _mm_store_ss(row + (s4 >> 24), _mm_shuffle_ps(q, q, 3));
  }
#endif
  for (; x < list.K; x++)
    row[list.Symbol(x)] = static_cast<float>(SymbolList::Load(counts + 4 * x)) / static_cast<float>(total);
}

}  // namespace

void FillRelFreq(Estimator& e, const PositionEstimate& pe, const SuffixTree& t, const BlockAllocator& a) {
  for (uint32_t j = 0; j < pe.Rows; j++) {
    const ContextNode* n = NodeAt(a, t.Set.Slots[pe.FirstOrdinary + j].Node);
    RelativeFrequencies(ListOf(a, n), n->T, e.RelFreq + j * 256);
  }
}

}  // namespace vorl
