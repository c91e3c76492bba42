#include "frame/stream_writer.h"

#include <cassert>

#include "frame/block_checks.h"
#include "frame/checksum.h"

namespace vorl {

std::vector<uint8_t> StartStream(FrameWriter& w, const StreamHeader& h) {
  w = FrameWriter{};
  w.Header = h;
  std::vector<uint8_t> out = SerializeStreamHeader(h);
  w.PackedSize = out.size();
  return out;
}

BlockRecord DescribeBlock(uint32_t literalLength, const CopyEntry* copies, size_t copyCount, const CopyList& list,
                          const uint8_t* payload, uint64_t payloadLength, uint64_t originalChecksum, bool stored,
                          uint8_t filter, bool verbatim) {
  BlockRecord r;
  r.Filter = filter;
  if (stored)
    r.Kind = copyCount == 0 ? KindStoredBlock : KindStoredBlockWithCopies;
  else if (verbatim)
    r.Kind = copyCount == 0 ? KindVerbatimBlock : KindVerbatimBlockWithCopies;
  else
    r.Kind = copyCount == 0 ? KindModelBlock : KindModelBlockWithCopies;
  r.LiteralLength = literalLength;
  r.OriginalLength = literalLength;
  r.PayloadLength = payloadLength;
  r.CopyCount = static_cast<uint32_t>(copyCount);
  r.OriginalChecksum = originalChecksum;
  // A block without copies has no list, whose coding is then 0.
  r.CopyCoding = copyCount == 0 ? CopyCodingFixed : list.Coding;
  r.CopyListBytes = r.CopyCoding == CopyCodingCompact ? list.Bytes.size() : 0;
  assert(CopyListLength(r) == list.Bytes.size());
  for (size_t i = 0; i < copyCount; i++) r.OriginalLength += copies[i].Length;
  ChecksumStream packed;
  packed.Add(list.Bytes.data(), list.Bytes.size());
  packed.Add(payload, payloadLength);
  r.PackedChecksum = packed.Value();
  return r;
}

void AppendBlock(FrameWriter& w, BlockRecord& r, uint8_t* out) {
  assert(r.LiteralLength <= w.Header.BlockSize);
  assert(r.OriginalLength <= MaxOriginalPerBlockSize * w.Header.BlockSize);
  assert(r.CopyCount == 0 || w.Header.Window > 0);
  assert(w.Header.OriginalLength == UnknownLength || w.End.TotalLength + r.OriginalLength <= w.Header.OriginalLength);
  r.Version = w.Header.Version;
  r.Index = w.End.Entries.size();
  SerializeBlockRecord(r, out);
  w.End.Entries.push_back({PackedSize(r), r.OriginalLength});
  w.End.TotalLength += r.OriginalLength;
  w.PackedSize += PackedSize(r);
}

std::vector<uint8_t> FinishStream(FrameWriter& w) {
  assert(w.Header.OriginalLength == UnknownLength || w.End.TotalLength == w.Header.OriginalLength);
  std::vector<uint8_t> out = SerializeEndRecord(w.End);
  StreamFooter f;
  f.EndRecordSize = out.size();
  f.PackedSize = w.PackedSize + out.size() + FooterSize;
  out.resize(out.size() + FooterSize);
  SerializeFooter(f, out.data() + f.EndRecordSize);
  w.PackedSize = f.PackedSize;
  return out;
}

}  // namespace vorl
