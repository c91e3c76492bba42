#include "coder/coding_loop.h"

#include "context/suffix_tree_update.h"

namespace vorl {

namespace {

// Why decoding must stop after a position: a valid coded stream is exactly as
// long as the decoder reads, so the first read past its end shows that the
// packed data is cut short or damaged; the bytes of that position are not
// written.
inline bool DecodingStops(const ByteCoder& bc) { return bc.Decoder.Source.PastEnd || bc.Fault != nullptr; }

CodingEnd DecodingEnd(const ByteCoder& bc) { return bc.Fault != nullptr ? CodingEnd::WrongData : CodingEnd::PastEnd; }

}  // namespace

CodingEnd CodeFile(Model& m, ByteCoder& bc, const ProgressReporter& progress) {
  if (UpdateMemoryFull(m.Alloc)) return CodingEnd::MemoryTooSmall;
  DataBuffer& d = m.Data;
  ByteSink& out = bc.Decoding ? bc.Restored : bc.Encoder.Sink;
  if (d.Length == 0) return CodingEnd::Completed;
  if (bc.Decoding) {
    uint8_t first = static_cast<uint8_t>(NextCodedByte(bc.Decoder));
    if (DecodingStops(bc)) return DecodingEnd(bc);
    d.Start[d.Cur] = first;
  } else {
    bc.Encoder.OutputByteCount += 1;
  }
  PutByte(out, d.Start[d.Cur]);
  m.BytesDone = 1;
  if (d.Length == 1) return CodingEnd::Completed;
  if (bc.Decoding) {
    StartDecoder(bc.Decoder);
    if (DecodingStops(bc)) return DecodingEnd(bc);
  } else {
    StartEncoder(bc.Encoder);
  }
  const bool sparse = m.Sparse.sMaxOrder1 != 0;
  do {
    if (sparse) UpdateSparseContexts(m.Sparse, m.Tree, m.Alloc, d, m.Est.Outcome.CodedOrder != NotCoded);
    UpdateSuffixTree(m.Tree, m.Alloc, d, m.Est.Outcome);
    if (m.Alloc.Refusal.Failed()) return CodingEnd::Refused;
    d.Cur++;
    CodeNextByte(m, bc);
    if (bc.Decoding) {
      if (DecodingStops(bc)) return DecodingEnd(bc);
      PutByte(out, d.Start[d.Cur]);
    }
    if (out.Failed) return CodingEnd::SinkFailed;
    ResetHighOrderVotes(m.Est);
    m.BytesDone++;
    if (progress.Report != nullptr && m.BytesDone % ProgressInterval == 0 && !progress.Report(progress.Context))
      return CodingEnd::Cancelled;
  } while (m.BytesDone < d.Length);
  if (!bc.Decoding) FlushEncoder(bc.Encoder);
  return out.Failed ? CodingEnd::SinkFailed : CodingEnd::Completed;
}

}  // namespace vorl
