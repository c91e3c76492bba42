// The sparse contexts in use at the position, gathered from their records in
// list order into plain arrays, and once a position gets that far, arranged by
// byte: for each byte, the contexts whose nodes list it, in list order, with
// its count there. Then the sparse-context probability of a decision visits
// only the contexts that list its byte instead of searching every node. The
// sums run in list order either way, so the probabilities are the same to the
// last bit.
#pragma once
#include <cstdint>
#include <vector>

#include "context/sparse_contexts.h"

struct SparseLookup {
  struct Entry {
    uint32_t Count;
    uint32_t Context;  // place of the context in the list
    int32_t Next;      // next entry of the same byte, or -1
  };
  std::vector<SymbolList> Lists;  // each context's node's symbol list
  std::vector<uint32_t> Totals;   // T of each context's node
  std::vector<uint32_t> Credits;  // O of each context's node
  std::vector<uint32_t> Pairs;    // (sOrder, RunLength) index of each context
  uint32_t Contexts = 0;          // in use at the position
  std::vector<Entry> Entries;     // room for every entry of every context in use
  int32_t Head[256];
  int32_t Tail[256];
  bool Built = false;
};

// Room for `capacity` contexts.
void ReserveSparseLookup(SparseLookup& l, uint32_t capacity);

// Gathers the contexts in use; the lookup by byte is not built yet.
void GatherSparseContexts(SparseLookup& l, const SparseContexts& sc, const BlockAllocator& a);

void BuildSparseLookup(SparseLookup& l);

// Index of a context's (sOrder, RunLength) pair, 0..495.
inline uint32_t SparsePairOf(uint32_t sOrder, uint32_t runLength) {
  return (sOrder - 2) * (sOrder - 1) / 2 + runLength - 1;
}
