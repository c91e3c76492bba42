#include "coder/coding_loop.h"

#include "context/suffix_tree_update.h"
#include "driver/console.h"

namespace {

// The votes of the slots above MaxOrder1 are the only entries CodeNextByte
// set; clearing just those keeps the votes all zero between positions.
void ResetHighOrderVotes(Model& m) {
  const SuffixTree& t = m.Tree;
  if (!t.PathCompression || t.Set.Order[0] <= t.MaxOrder1) return;
  for (uint32_t k = 0; t.Set.Order[k] > t.MaxOrder1; k++)
    m.Est.HighOrderVotes[PredictedCharacter(m.Alloc, t, m.Data, k)] = 0;
}

}  // namespace

void CodeFile(Model& m, ByteCoder& bc, const ProgressReporter& progress) {
  if (UpdateMemoryFull(m.Alloc)) Fatal(-2, "Specified memory limit is too small even for required static arrays.");
  DataBuffer& d = m.Data;
  if (d.Length == 0) return;
  if (bc.Decoding) {
    uint8_t first = static_cast<uint8_t>(NextCodedByte(bc.Decoder));
    d.Start[d.Cur] = first;
    putc_unlocked(first, bc.OutputFile);
  } else {
    putc_unlocked(d.Start[d.Cur], bc.Encoder.Sink);
    bc.Encoder.OutputByteCount += 1;
  }
  m.BytesDone = 1;
  if (d.Length == 1) return;
  if (bc.Decoding)
    StartDecoder(bc.Decoder);
  else
    StartEncoder(bc.Encoder);
  const bool sparse = m.Sparse.sMaxOrder1 != 0;
  do {
    if (sparse) UpdateSparseContexts(m.Sparse, m.Tree, m.Alloc, d, m.Est.Outcome.CodedOrder != NotCoded);
    UpdateSuffixTree(m.Tree, m.Alloc, d, m.Est.Outcome);
    d.Cur++;
    CodeNextByte(m, bc);
    ResetHighOrderVotes(m);
    m.BytesDone++;
    if (progress.Report != nullptr && m.BytesDone % ProgressInterval == 0) progress.Report(progress.Context);
  } while (m.BytesDone < d.Length);
  if (!bc.Decoding) FlushEncoder(bc.Encoder);
}
