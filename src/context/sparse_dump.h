// Diagnostic dump of the sparse contexts in use (/st after encoding).
#pragma once
#include <cstdio>

#include "context/sparse_contexts.h"

namespace vorl {

// Each context as its bytes (oldest first, '*' for the skipped ones), its
// node's statistics and entries; then how many records are in use.
void PrintSparseContexts(FILE* out, const SparseContexts& sc, const BlockAllocator& a, const DataBuffer& d);

}  // namespace vorl
