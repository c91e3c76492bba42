#include "coder/coding_loop.h"

#include "context/suffix_tree_update.h"
#include "driver/console.h"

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
    ResetHighOrderVotes(m.Est);
    m.BytesDone++;
    if (progress.Report != nullptr && m.BytesDone % ProgressInterval == 0) progress.Report(progress.Context);
  } while (m.BytesDone < d.Length);
  if (!bc.Decoding) FlushEncoder(bc.Encoder);
}
