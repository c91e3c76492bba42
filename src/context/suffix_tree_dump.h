// Diagnostic dumps of the suffix tree and the active contexts (/st).
#pragma once
#include <cstdio>

#include "context/suffix_tree.h"

namespace vorl {

// The tree from the root: one line per entry of an ordinary node, its child's
// lines indented four more; a compressed path as a staircase, one character
// per line. Then a summary line.
void PrintSuffixTree(FILE* out, const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d);

// One line per active context, from the root up to the deepest.
void PrintActiveContexts(FILE* out, const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d);

}  // namespace vorl
