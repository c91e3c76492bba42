#include "coder/coding_loop.h"

#include "context/suffix_tree_update.h"
#include "driver/console.h"

bool CodeFile(Model& m, ByteCoder& bc, const ProgressReporter& progress) {
  if (UpdateMemoryFull(m.Alloc)) Fatal(-2, "Specified memory limit is too small even for required static arrays.");
  DataBuffer& d = m.Data;
  if (d.Length == 0) return true;
  // A valid coded stream is exactly as long as the decoder reads: the first
  // read past its end shows that the packed file is cut short or damaged.
  // Decoding stops there, and the bytes of the position in which it happened
  // are not written.
  if (bc.Decoding) {
    uint8_t first = static_cast<uint8_t>(NextCodedByte(bc.Decoder));
    if (bc.Decoder.ReadPastEnd) return false;
    d.Start[d.Cur] = first;
    putc_unlocked(first, bc.OutputFile);
  } else {
    putc_unlocked(d.Start[d.Cur], bc.Encoder.Sink);
    bc.Encoder.OutputByteCount += 1;
  }
  m.BytesDone = 1;
  if (d.Length == 1) return true;
  if (bc.Decoding) {
    StartDecoder(bc.Decoder);
    if (bc.Decoder.ReadPastEnd) return false;
  } else {
    StartEncoder(bc.Encoder);
  }
  const bool sparse = m.Sparse.sMaxOrder1 != 0;
  do {
    if (sparse) UpdateSparseContexts(m.Sparse, m.Tree, m.Alloc, d, m.Est.Outcome.CodedOrder != NotCoded);
    UpdateSuffixTree(m.Tree, m.Alloc, d, m.Est.Outcome);
    d.Cur++;
    CodeNextByte(m, bc);
    if (bc.Decoding) {
      if (bc.Decoder.ReadPastEnd) return false;
      putc_unlocked(d.Start[d.Cur], bc.OutputFile);
    }
    ResetHighOrderVotes(m.Est);
    m.BytesDone++;
    if (progress.Report != nullptr && m.BytesDone % ProgressInterval == 0) progress.Report(progress.Context);
  } while (m.BytesDone < d.Length);
  if (!bc.Decoding) FlushEncoder(bc.Encoder);
  return true;
}
