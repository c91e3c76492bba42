#include "driver/stream_coding.h"

#include <cerrno>
#include <memory>
#include <new>

#include "blocks/block_decoder.h"
#include "blocks/block_encoder.h"
#include "driver/files.h"
#include "frame/records.h"
#include "run/coding_run.h"

namespace {

constexpr size_t BufferSize = 1 << 16;

// A file's two buffers and the single stream's run, on the heap: the run's
// allocator holds its tables in place.
struct Workspace {
  // Handed straight to ReadInputStream when a single stream is encoded, and wrapped in a
  // ByteSource on the other paths.
  uint8_t In[BufferSize];
  uint8_t Out[BufferSize];
  CodingRun Run;
};

std::unique_ptr<Workspace> MakeWorkspace(Failure& failure) {
  std::unique_ptr<Workspace> w(new (std::nothrow) Workspace);
  if (w == nullptr) FailRefusedMemory(failure);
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
struct OutputFile {
  FILE* File;
  int* Error;
};

// Writes the bytes between Buffer and Next, then rewinds Next. An empty buffer skips fwrite, so a
// final drain with nothing pending only flushes. A failed fwrite skips the flush, which keeps
// errno as the write left it; on failure Written and Next stay unchanged.
bool DrainOutput(ByteSink& s, bool final) {
  const auto& o = *static_cast<OutputFile*>(s.Context);
  size_t n = static_cast<size_t>(s.Next - s.Buffer);
  if ((n != 0 && std::fwrite(s.Buffer, 1, n, o.File) != n) || (final && std::fflush(o.File) != 0)) {
    *o.Error = errno;
    return false;
  }
  s.Written += n;
  s.Next = s.Buffer;
  return true;
}

// Drain and Context are set after FileSink so that these values are the ones that stand. The sink
// keeps the address of `o`, which must live as long as the sink is used.
void OutputSink(ByteSink& s, OutputFile& o, uint8_t* buffer, size_t size) {
  FileSink(s, o.File, buffer, size);
  s.Drain = DrainOutput;
  s.Context = &o;
}

BlockEvents EventsOf(const CodingProgress& p) {
  BlockEvents e;
  e.Progress = p.Report;
  e.Context = p.Context;
  return e;
}

// Returns false so that a caller can pass on a run's failure in a single return statement.
bool Failed(Failure& failure, const Failure& cause) {
  Fail(failure, cause.Status, cause.Message);
  return false;
}

// The sink is first attached after the input has been read, so an input that cannot be read, or is
// too large, puts nothing into the output.
bool EncodeSingleStream(const ModelSettings& s, FILE* in, ByteSink& out, const CodingProgress& progress,
                        CodedSizes& sizes, Failure& failure, Workspace& w) {
  CodingRun& c = w.Run;
  if (!StartRunAllocator(c, s) || !StartRunModel(c)) return Failed(failure, c.Result);
  switch (ReadInputStream(in, c, w.In, sizeof w.In)) {
    case InputRead::Read:
      break;
    case InputRead::NotOpened:
      Fail(failure, StatusFileError, "\nSpecified input file cound not be opened.");
      return false;
    case InputRead::TooLarge:
      Fail(failure, StatusFileError, TooLargeMessage);
      return false;
    case InputRead::Failed:
      return Failed(failure, c.Result);
  }
  AttachEncoder(c, out);
  WriteHeader(c);
  StreamProgress p{progress, c};
  if (!Code(c, p.Reporter())) return Failed(failure, c.Result);
  sizes.Original = c.Data.Length;
  sizes.Packed = c.Coder.Encoder.OutputByteCount;
  return true;
}

bool DecodeSingleStream(const uint8_t* prefix, size_t prefixSize, ByteSource& packed, ByteSink& out,
                        const CodingProgress& progress, CodedSizes& sizes, Failure& failure, Workspace& w) {
  CodingRun& c = w.Run;
  ContainerHeader h;
  if (!ReadHeader(prefix, prefixSize, packed, &h, failure)) return false;
  HeaderCheck check = CheckHeader(h);
  if (check != HeaderCheck::Accepted) {
    Fail(failure, HeaderStatus(check), HeaderMessage(check));
    return false;
  }
  if (!StartRunAllocator(c, SettingsOf(h), h.OriginalLength) || !MakeDataBuffer(c, h.OriginalLength, nullptr) ||
      !StartRunModel(c))
    return Failed(failure, c.Result);
  AttachDecoder(c, packed, out);
  StreamProgress p{progress, c};
  if (!Code(c, p.Reporter())) return Failed(failure, c.Result);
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

bool DecodeFile(const ReadSettings& r, FILE* in, FILE* out, bool readBack, const CodingProgress& progress,
                CodedSizes& sizes, Failure& failure, int* writeError) {
  std::unique_ptr<Workspace> w = MakeWorkspace(failure);
  if (w == nullptr) return false;
  const uint64_t packedSize = MeasuredLength(in);
  ByteSource packed;
  FileSource(packed, in, w->In, sizeof w->In);
  OutputFile target{out, writeError};
  ByteSink sink;
  if (out != nullptr)
    OutputSink(sink, target, w->Out, sizeof w->Out);
  else
    DiscardingSink(sink);
  // The whole magic tells the block format; anything else is a single stream.
  uint8_t magic[sizeof StreamMagic];
  size_t got = GetBytes(packed, magic, sizeof magic);
  if (BeginsWithStreamMagic(magic, got)) {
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
    if (!DecodeBlocks(o, magic, got, packed, sink, EventsOf(progress), totals, failure)) return false;
    sizes.Original = totals.OriginalBytes;
  } else if (!DecodeSingleStream(magic, got, packed, sink, progress, sizes, failure, *w)) {
    return false;
  }
  sizes.Packed = BytesGot(packed);
  return true;
}
