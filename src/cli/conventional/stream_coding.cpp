#include "cli/conventional/stream_coding.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "blocks/block_decoder.h"
#include "blocks/block_encoder.h"
#include "cli/files.h"
#include "frame/records.h"
#include "run/coding_run.h"

namespace vorl {

namespace {

constexpr size_t BufferSize = 1 << 16;

// A file in neither format: no block-format magic, and no single-stream
// header that the model accepts.
constexpr const char* NotPackedMessage = "not a vorl file";
constexpr const char* TooShortMessage = "not a vorl file (shorter than any packed file)";

// A file's two buffers and the single stream's run, on the heap: the run's
// allocator holds its tables in place.
struct Workspace {
  uint8_t In[BufferSize];
  uint8_t Out[BufferSize];
  CodingRun Run;
};

std::unique_ptr<Workspace> MakeWorkspace(Failure& failure) {
  std::unique_ptr<Workspace> w(new (std::nothrow) Workspace);
  if (w == nullptr) Fail(failure, RefusedMemory);
  return w;
}

// The single stream tells its progress through the model's count.
struct StreamProgress {
  const CodingProgress& To;
  const CodingRun& Run;

  static bool Report(void* context) {
    auto& p = *static_cast<StreamProgress*>(context);
    return p.To.Report(p.To.Context, p.Run.TheModel.BytesDone);
  }
  ProgressReporter Reporter() { return To.Report != nullptr ? ProgressReporter{Report, this} : ProgressReporter{}; }
};

// The output's sink, which keeps the system's reason when a write fails.
// With a range, it writes only the bytes inside it, drains its buffer where
// the range ends, and refuses more once it has written the last (Done), which
// ends the decoding there.
struct OutputFile {
  FILE* File;
  int* Error;
  const ByteRange* Range = nullptr;
  uint64_t At = 0;  // restored offset of the next byte drained
  bool Done = false;
  size_t Capacity = 0;  // of the sink's buffer
};

// Where the sink's buffer must end for its next drain to come at the range's
// end at the latest.
void EndAtRange(ByteSink& s, const OutputFile& o) {
  const ByteRange* r = o.Range;
  uint64_t left = r == nullptr || r->ToEnd ? o.Capacity : r->Offset + r->Length - o.At;
  s.End = s.Buffer + (left < o.Capacity ? static_cast<size_t>(left) : o.Capacity);
}

bool DrainOutput(ByteSink& s, bool final) {
  auto& o = *static_cast<OutputFile*>(s.Context);
  size_t n = static_cast<size_t>(s.Next - s.Buffer);
  const uint8_t* from = s.Buffer;
  size_t keep = n;
  if (o.Range != nullptr) {
    const ByteRange& r = *o.Range;
    const uint64_t end = o.At + n, low = std::max(o.At, r.Offset);
    const uint64_t high = r.ToEnd ? end : std::min(end, r.Offset + r.Length);
    from += low - o.At < n ? low - o.At : n;
    keep = high > low ? static_cast<size_t>(high - low) : 0;
    o.At = end;
    o.Done = !r.ToEnd && end >= r.Offset + r.Length;
  }
  if ((keep != 0 && std::fwrite(from, 1, keep, o.File) != keep) || ((final || o.Done) && std::fflush(o.File) != 0)) {
    *o.Error = errno;
    return false;
  }
  s.Written += n;
  s.Next = s.Buffer;
  if (o.Done) return false;
  EndAtRange(s, o);
  return true;
}

void OutputSink(ByteSink& s, OutputFile& o, uint8_t* buffer, size_t size) {
  FileSink(s, o.File, buffer, size);
  s.Drain = DrainOutput;
  s.Context = &o;
  o.Capacity = size;
  EndAtRange(s, o);
}

BlockEvents EventsOf(const CodingProgress& p) {
  BlockEvents e;
  e.Progress = p.Report;
  e.Context = p.Context;
  return e;
}

bool EncodeSingleStream(const ModelSettings& s, FILE* in, ByteSink& out, const CodingProgress& progress,
                        CodedSizes& sizes, Failure& failure, Workspace& w) {
  CodingRun& c = w.Run;
  if (!StartEncoding(c, s, MeasuredLength(in))) {
    Fail(failure, c.Result);
    return false;
  }
  switch (ReadInputStream(in, c, w.In, sizeof w.In)) {
    case InputRead::Read:
      break;
    case InputRead::NotOpened:
      Fail(failure, InputNotOpened);
      return false;
    case InputRead::TooLarge:
      Fail(failure, StatusFileError, TooLargeMessage);
      return false;
    case InputRead::Failed:
      Fail(failure, c.Result);
      return false;
  }
  StreamProgress p{progress, c};
  if (!EncodeInto(c, out, p.Reporter())) {
    Fail(failure, c.Result);
    return false;
  }
  sizes.Original = c.Data.Length;
  sizes.Packed = c.Coder.Encoder.OutputByteCount;
  return true;
}

bool DecodeSingleStream(const uint8_t* prefix, size_t prefixSize, ByteSource& packed, ByteSink& out,
                        const ByteRange* range, const CodingProgress& progress, CodedSizes& sizes, Failure& failure,
                        Workspace& w) {
  CodingRun& c = w.Run;
  ContainerHeader h;
  if (!ReadHeader(prefix, prefixSize, packed, &h, failure)) {
    failure = Failure{};
    Fail(failure, StatusBadHeader, TooShortMessage);
    return false;
  }
  HeaderCheck check = CheckHeader(h);
  if (check != HeaderCheck::Accepted) {
    Fail(failure, HeaderStatus(check), NotPackedMessage);
    return false;
  }
  // The header tells the length: a range past it is refused before decoding.
  if (range != nullptr && !WithinLength(*range, h.OriginalLength)) {
    Fail(failure, StatusSettingError, RangePastEnd(*range, h.OriginalLength).c_str());
    return false;
  }
  if (!StartDecoding(c, h, nullptr)) {
    Fail(failure, c.Result);
    return false;
  }
  StreamProgress p{progress, c};
  bool coded = DecodeFrom(c, packed, out, p.Reporter());
  // The decoder reads the coded stream through its own copy of the source.
  sizes.Packed = BytesGot(c.Coder.Decoder.Source);
  if (!coded) {
    Fail(failure, c.Result);
    return false;
  }
  sizes.Original = h.OriginalLength;
  return true;
}

}  // namespace

bool EncodeFile(const WriteSettings& settings, FILE* in, FILE* out, const CodingProgress& progress, CodedSizes& sizes,
                Failure& failure, int* writeError) {
  std::unique_ptr<Workspace> w = MakeWorkspace(failure);
  if (w == nullptr) return false;
  OutputFile o{out, writeError};
  ByteSink sink;
  OutputSink(sink, o, w->Out, sizeof w->Out);
  if (settings.SingleStream) return EncodeSingleStream(settings.Blocks.Model, in, sink, progress, sizes, failure, *w);
  ByteSource source;
  FileSource(source, in, w->In, sizeof w->In);
  BlockOptions blocks = settings.Blocks;
  blocks.InputLength = MeasuredLength(in);
  BlockTotals totals;
  if (!EncodeBlocks(blocks, source, sink, EventsOf(progress), totals, failure)) return false;
  sizes.Original = totals.OriginalBytes;
  sizes.Packed = totals.PackedBytes;
  return true;
}

namespace {

// The decoding behind both entries, into the output's sink state `target`.
// The totals count the blocks written also when the decoding stops early.
bool Decode(const ReadSettings& r, FILE* in, FILE* out, bool readBack, const CodingProgress& progress,
            CodedSizes& sizes, Failure& failure, OutputFile& target) {
  std::unique_ptr<Workspace> w = MakeWorkspace(failure);
  if (w == nullptr) return false;
  const uint64_t packedSize = MeasuredLength(in);
  ByteSource packed;
  FileSource(packed, in, w->In, sizeof w->In);
  ByteSink sink;
  if (out != nullptr)
    OutputSink(sink, target, w->Out, sizeof w->Out);
  else
    DiscardingSink(sink);
  // The whole magic tells the block format; anything else is a single stream.
  uint8_t magic[sizeof StreamMagic];
  size_t got = GetBytes(packed, magic, sizeof magic);
  if (!BeginsWithStreamMagic(magic, got))
    return DecodeSingleStream(magic, got, packed, sink, target.Range, progress, sizes, failure, *w);
  DecodeOptions o;
  o.Threads = r.Threads;
  o.Budget = r.Budget;
  o.Limit = r.Limit;
  o.PackedSize = packedSize;
  if (readBack) {
    o.ReadBack = ReadAtFile;
    o.ReadBackContext = out;
  }
  BlockTotals totals;
  bool ok = DecodeBlocks(o, magic, got, packed, sink, EventsOf(progress), totals, failure);
  sizes.Original = totals.OriginalBytes;
  sizes.Packed = BytesGot(packed);
  sizes.Blocks = totals.Blocks;
  return ok;
}

}  // namespace

bool DecodeFile(const ReadSettings& r, FILE* in, FILE* out, bool readBack, const CodingProgress& progress,
                CodedSizes& sizes, Failure& failure, int* writeError) {
  OutputFile target{out, writeError};
  return Decode(r, in, out, readBack, progress, sizes, failure, target);
}

bool DecodeFileRange(const ReadSettings& r, FILE* in, FILE* out, const ByteRange& range, const CodingProgress& progress,
                     CodedSizes& sizes, Failure& failure, int* writeError) {
  OutputFile target{out, writeError, &range};
  if (!Decode(r, in, out, false, progress, sizes, failure, target)) {
    if (!target.Done) return false;
    // Stopped by the sink once the range was written: a success.
    failure = Failure{};
    *writeError = 0;
    return true;
  }
  if (!WithinLength(range, sizes.Original)) {
    Fail(failure, StatusSettingError, RangePastEnd(range, sizes.Original).c_str());
    return false;
  }
  return true;
}

bool WithinLength(const ByteRange& range, uint64_t original) {
  return range.Offset <= original && (range.ToEnd || range.Length <= original - range.Offset);
}

std::string RangePastEnd(const ByteRange& range, uint64_t original) {
  std::string what = range.ToEnd ? "starts at " + std::to_string(range.Offset)
                                 : "ends at " + std::to_string(range.Offset + range.Length);
  return "--range " + what + ", past the end of the " + std::to_string(original) + " bytes it restores";
}

}  // namespace vorl
