/*
 * Readies a model's parts; the main and mix tables are not initialised here, and the sparse ones
 * only for nonzero sMaxOrder1.
 */
#include "coder/model.h"

void StartModel(Model& m, uint32_t maxOrder1, uint32_t maxOrder2, uint32_t sMaxOrder1, bool pathCompression) {
  InitSuffixTree(m.Tree, m.Alloc, maxOrder1, maxOrder2, pathCompression);
  InitSparseContexts(m.Sparse, m.Alloc, sMaxOrder1);
  InitEstimator(m.Est, m.Alloc, maxOrder1, sMaxOrder1);
  if (sMaxOrder1 != 0) PrepareSparseTables(m.Tables);
}
