#include "context/sparse_dump.h"

#include "context/dump_format.h"

namespace vorl {

void PrintSparseContexts(FILE* out, const SparseContexts& sc, const BlockAllocator& a, const DataBuffer& d) {
  Ref rr = sc.sListHead;
  for (uint32_t i = 0; i < sc.sListInUse; i++) {
    const sListStruct* r = RecordAt(a, rr);
    // Bit k-1 of Pattern belongs to the byte k places before Cur: with sOrder 3, the pattern 101
    // in binary prints the bytes at Cur-3 and Cur-1 with a '*' between them.
    for (uint32_t k = r->sOrder; k >= 1; k--)
      std::fputc((r->Pattern >> (k - 1)) & 1 ? ShownByte(d.Start[d.Cur - k]) : '*', out);
    const ContextNode* v = NodeAt(a, r->sNode);
    std::fprintf(out, "\t\t: K=%u T=%u O=%u:", v->K, v->T, v->O);
    SymbolList list = ListOf(a, v);
    for (uint32_t j = 0; j < list.K; j++)
      std::fprintf(out, " %c%.2f", ShownByte(list.Symbol(j)), static_cast<double>(list.Count(j)) / v->T);
    std::fputc('\n', out);
    rr = r->NextStruct;
  }
  std::fprintf(out, "=== %u of %u sListStruct structures in use.\n", sc.sListInUse, sc.sListAllocated);
}

}  // namespace vorl
