// The library's coding calls, in memory and through callbacks, in both
// formats: one coding run (or one block-format stream) per call, its failure
// and figures kept in the context.
#include "api/coding_calls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api/content_size.h"
#include "api/handle.h"
#include "blocks/block_decoder.h"
#include "blocks/block_encoder.h"
#include "frame/records.h"
#include "platform/tick.h"
#include "run/coding_run.h"
#include "run/model_settings.h"
#include "run/run_figures.h"

using namespace vorl;

namespace {

// The size of each of the two halves of the CallbackStreams buffer, one for reading and one for
// writing.
constexpr size_t CallbackBufferSize = 1 << 16;
// The data buffer's length is passed as a uint32_t, so the longest input of one stream is
// 4294967295 bytes.
constexpr uint64_t StreamLengthBound = uint64_t{1} << 32;

// The statistics of figures, those of one run or summed over blocks.
uint32_t Saturated(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Sets total_bytes to the bytes done, for want of a better figure here; the overload for a run and
// BlockCall::Ended replace it with the real length. Counts wider than the public fields are
// clamped to UINT32_MAX instead of wrapping.
vorl_stats StatsOf(const RunFigures& g, const ModelSettings& s, uint32_t elapsed) {
  vorl_stats f{};
  f.size = sizeof f;
  f.original_bytes = g.BytesDone;
  f.packed_bytes = g.PackedBytes;
  f.total_bytes = g.BytesDone;
  f.max_order = s.MaxOrder1;
  f.max_path_order = s.MaxOrder2;
  f.sparse_order = s.sMaxOrder1;
  f.memory_limit_mb = s.MemLimitMb;
  f.path_compression = s.NoPathCompression ? 0 : 1;
  f.memory_used = Saturated(g.MemoryInUse);
  f.suffix_tree_bytes = Saturated(g.SuffixTreeBytes);
  f.sparse_tree_bytes = Saturated(g.SparseTreeBytes);
  f.other_arrays_bytes = Saturated(g.OtherArraysBytes);
  f.vainly_allocated_bytes = Saturated(g.VainlyAllocated);
  f.nodes = Saturated(g.NodeCount);
  f.compressed_nodes = Saturated(g.CompressedCount);
  f.deterministic_nodes = Saturated(g.DeterministicCount);
  f.ineffective_nodes = Saturated(g.IneffectiveCount);
  f.sparse_nodes = Saturated(g.fdNodes);
  f.actual_max_order = g.ActualMO;
  f.memory_limit_reached = g.LimitReached ? 1 : 0;
  f.elapsed_ms = elapsed;
  return f;
}

// The figures of a run that may still be going: total_bytes is the length of the whole data
// buffer, so original_bytes can be read against it as progress.
vorl_stats StatsOf(CodingRun& r, uint32_t elapsed) {
  vorl_stats f = StatsOf(FiguresOf(r), r.Settings, elapsed);
  f.total_bytes = r.Data.Length;
  return f;
}

// What one call needs beside its coding run.
struct Call {
  // State of one single-stream call. The run belongs to it and goes with it, so whatever the
  // caller may still ask for afterwards, the failure and the statistics, has to be copied into the
  // context before the call ends.
  vorl_ctx& Ctx;
  std::unique_ptr<CodingRun> Run;
  uint32_t StartTick = 0;

  // The nothrow allocation leaves Run null when memory is short. Whoever creates a Call must test
  // Run before using any other method, since they dereference it; Refused reports that case.
  explicit Call(vorl_ctx& ctx) : Ctx(ctx), Run(new (std::nothrow) CodingRun) { BeginCall(ctx); }

  template <typename... Cause>
  int Fail(const Cause&... cause) {
    return ::Fail(Ctx, cause...);
  }

  static bool Progress(void* context) {
    Call& c = *static_cast<Call*>(context);
    vorl_stats f = StatsOf(*c.Run, TickMilliseconds() - c.StartTick);
    return c.Ctx.Progress(c.Ctx.ProgressOpaque, &f) == 0;
  }
  static void PathCut(void* context) {
    vorl_ctx& ctx = *static_cast<vorl_ctx*>(context);
    ctx.Event(ctx.EventOpaque, VORL_EVENT_PATH_CUT);
  }

  // The events and the progress reports of the coding about to start.
  ProgressReporter Hooks() {
    Tree().PathCut = Ctx.Event != nullptr ? PathCut : nullptr;
    Tree().PathCutContext = &Ctx;
    StartTick = TickMilliseconds();
    return Ctx.Progress != nullptr ? ProgressReporter{Progress, this} : ProgressReporter{};
  }

  // Keeps the figures of the coding. A sink of fixed memory that ran full is
  // the caller's destination being too small.
  int Ended(bool coded, bool memorySink) {
    Ctx.Stats = StatsOf(*Run, TickMilliseconds() - StartTick);
    if (coded) return VORL_OK;
    const ByteCoder& bc = Run->Coder;
    if (memorySink && (bc.Decoding ? bc.Restored : bc.Encoder.Sink).Failed) return Fail(DestinationTooSmall);
    return Fail(Run->Result);
  }

  SuffixTree& Tree() { return Run->TheModel.Tree; }
};

// The settings of an encoding, or the failure of their checks.
int EncodingSettings(Call& c, ModelSettings* s) {
  *s = ModelOf(c.Ctx);
  bool raised;
  SettingsCheck check = NormaliseForEncoding(*s, &raised);
  return check == SettingsCheck::Accepted ? VORL_OK : c.Fail(VORL_ERROR_SETTING, SettingsMessage(check));
}

int EncodeSingleStream(vorl_ctx& ctx, ByteSource* in, const uint8_t* memory, uint64_t size, ByteSink& out,
                       bool memorySink) {
  Call c(ctx);
  if (c.Run == nullptr) return Fail(ctx, RefusedMemory);
  ModelSettings s;
  if (int status = EncodingSettings(c, &s)) return status;
  if (memory != nullptr && size >= StreamLengthBound)
    return c.Fail(VORL_ERROR_IO, "\nInput is too large for one stream.");
  CodingRun& r = *c.Run;
  if (!StartEncoding(r, s, memory != nullptr ? size : UINT64_MAX)) return c.Fail(c.Run->Result);
  bool filled = memory != nullptr ? MakeDataBuffer(r, static_cast<uint32_t>(size), const_cast<uint8_t*>(memory))
                                  : ReadInputToEnd(r, *in);
  if (!filled) return c.Fail(c.Run->Result);
  return c.Ended(EncodeInto(r, out, c.Hooks()), memorySink);
}

// Reads and checks a header, whose first `prefixSize` bytes were read
// already. Its settings are those of the run.
int DecodingHeader(Call& c, const uint8_t* prefix, size_t prefixSize, ByteSource& in, ContainerHeader* h) {
  if (!ReadHeader(prefix, prefixSize, in, h, c.Ctx.Last)) return VORL_ERROR_HEADER;
  HeaderCheck check = CheckHeader(*h);
  return check == HeaderCheck::Accepted ? VORL_OK : c.Fail(ApiHeaderStatus(check), HeaderMessage(check));
}

int DecodeSingleStream(Call& c, const ContainerHeader& h, ByteSource& in, uint8_t* memory, ByteSink& out,
                       bool memorySink) {
  CodingRun& r = *c.Run;
  if (!StartDecoding(r, h, memory)) return c.Fail(c.Run->Result);
  return c.Ended(DecodeFrom(r, in, out, c.Hooks()), memorySink);
}

// ---- The block format.

// A block-format call: its options from the context, its callbacks in block order.
struct BlockCall {
  // Plays the part of Call for the block format, but owns no coding run: EncodeBlocks and
  // DecodeBlocks hand back totals, which Ended turns into the context's statistics.
  vorl_ctx& Ctx;
  ModelSettings Model;
  uint32_t StartTick = TickMilliseconds();

  explicit BlockCall(vorl_ctx& ctx) : Ctx(ctx) { BeginCall(ctx); }

  BlockEvents Events() {
    BlockEvents e;
    if (Ctx.Progress != nullptr) e.Progress = Progress;
    e.Written = Written;
    e.Context = this;
    return e;
  }
  static bool Progress(void* context, uint64_t bytesDone) {
    auto& c = *static_cast<BlockCall*>(context);
    vorl_stats f{};
    f.size = sizeof f;
    f.original_bytes = bytesDone;
    f.elapsed_ms = TickMilliseconds() - c.StartTick;
    return c.Ctx.Progress(c.Ctx.ProgressOpaque, &f) == 0;
  }
  static void Written(void* context, const BlockDone& b) {
    auto& c = *static_cast<BlockCall*>(context);
    if (c.Ctx.Event == nullptr) return;
    for (uint32_t i = 0; i < b.PathCuts; i++) c.Ctx.Event(c.Ctx.EventOpaque, VORL_EVENT_PATH_CUT);
  }
  uint32_t Threads() const { return ThreadsOrDefault(Ctx.Threads); }
  uint64_t Budget() const { return BudgetOrDefault(uint64_t{Ctx.BudgetMb} << 20); }

  // Keeps the totals; a full sink of fixed memory is the destination being too small.
  int Ended(bool coded, const BlockTotals& t, const Failure& f, const ByteSink& out, bool memorySink) {
    Ctx.Stats = StatsOf(t.Figures, Model, TickMilliseconds() - StartTick);
    Ctx.Stats.original_bytes = Ctx.Stats.total_bytes = t.OriginalBytes;
    Ctx.Stats.packed_bytes = t.PackedBytes;
    Ctx.Stats.memory_used = Saturated(t.PeakMemory);
    Ctx.Stats.blocks = t.Blocks;
    Ctx.Stats.threads_ran = t.ThreadsRan;
    Ctx.Stats.copied_bytes = t.CopiedBytes;
    Ctx.Stats.peak_memory = t.PeakMemory;
    Ctx.Stats.work_ms = t.WorkMs;
    Ctx.Stats.slowest_ms = t.SlowestMs;
    if (coded) return VORL_OK;
    if (memorySink && out.Failed) return Fail(Ctx, DestinationTooSmall);
    return Fail(Ctx, f);
  }
};

// `length`: the input's exact length when it is known (a buffer's size).
int EncodeBlockCall(vorl_ctx& ctx, ByteSource& in, ByteSink& out, bool memorySink, uint64_t length = UnknownLength) {
  BlockCall c(ctx);
  BlockOptions o;
  o.Model = ModelOf(ctx);
  bool raised;
  SettingsCheck check = NormaliseForEncoding(o.Model, &raised);
  if (check != SettingsCheck::Accepted) return Fail(ctx, VORL_ERROR_SETTING, SettingsMessage(check));
  c.Model = o.Model;
  o.BlockSize = ContextBlockSize(ctx);
  o.Threads = c.Threads();
  o.Budget = c.Budget();
  o.Repeats.Window = uint64_t{ctx.WindowKiB} << 10;
  o.InputLength = length;
  o.Filter = ctx.Filter;
  o.Repeats.MinMatch = ctx.MinMatch, o.Repeats.MinRun = ctx.MinRun;
  BlockTotals totals;
  Failure f;
  bool coded = EncodeBlocks(o, in, out, c.Events(), totals, f);
  return c.Ended(coded, totals, f, out, memorySink);
}

// `packedSize`: the packed input's size when it is known (a buffer's).
int DecodeBlockCall(vorl_ctx& ctx, const uint8_t* prefix, size_t prefixSize, ByteSource& in, ByteSink& out,
                    bool memorySink, uint64_t packedSize = UnknownLength, bool oneStream = false) {
  BlockCall c(ctx);
  DecodeOptions o;
  o.Threads = c.Threads();
  o.Budget = c.Budget();
  o.Limit = ctx.Limit;
  o.PackedSize = packedSize;
  o.OneStream = oneStream;
  BlockTotals totals;
  Failure f;
  bool coded = DecodeBlocks(o, prefix, prefixSize, in, out, c.Events(), totals, f);
  return c.Ended(coded, totals, f, out, memorySink);
}

// A source and a sink over the caller's callbacks, with their buffers.
struct CallbackStreams {
  // One allocation serves both directions: the source uses the first half and the sink the second,
  // so neither may run past CallbackBufferSize.
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(2 * CallbackBufferSize);
  CallbackSourceState From;
  CallbackSinkState To;
  ByteSource Source;
  ByteSink Sink;
  CallbackStreams(vorl_read_fn read, void* in, vorl_write_fn write, void* out) : From{read, in}, To{write, out} {
    CallbackSource(Source, From, Bytes.data(), CallbackBufferSize);
    CallbackSink(Sink, To, Bytes.data() + CallbackBufferSize, CallbackBufferSize);
  }
  CallbackStreams(const CallbackStreams&) = delete;  // the streams point into it
  CallbackStreams& operator=(const CallbackStreams&) = delete;
};

}  // namespace

extern "C" {

int vorl_encode(vorl_ctx* ctx, void* dst, size_t capacity, size_t* written, const void* src, size_t size) {
  if (ctx == nullptr || written == nullptr || (dst == nullptr && capacity != 0) || (src == nullptr && size != 0))
    return VORL_ERROR_ARGUMENT;
  static const uint8_t nothing = 0;
  const uint8_t* bytes = src != nullptr ? static_cast<const uint8_t*>(src) : &nothing;
  int status = Guarded(*ctx, [&] {
    ByteSink out;
    MemorySink(out, static_cast<uint8_t*>(dst), capacity);
    if (ctx->Format != VORL_FORMAT_BLOCKS) return EncodeSingleStream(*ctx, nullptr, bytes, size, out, true);
    ByteSource in;
    MemorySource(in, bytes, size);
    return EncodeBlockCall(*ctx, in, out, true, size);
  });
  *written = 0;
  if (status == VORL_OK) *written = static_cast<size_t>(ctx->Stats.packed_bytes);
  if (status == VORL_ERROR_DST_SIZE) *written = static_cast<size_t>(vorl_encode_bound_for(ctx, size));
  return status;
}

int vorl_decode(vorl_ctx* ctx, void* dst, size_t capacity, size_t* written, const void* src, size_t size) {
  if (ctx == nullptr || written == nullptr || (dst == nullptr && capacity != 0) || (src == nullptr && size != 0))
    return VORL_ERROR_ARGUMENT;
  *written = 0;
  const auto* packed = static_cast<const uint8_t*>(src);
  if (BeginsWithStreamMagic(packed, size)) {
    // A content whose size the bytes tell is held to the room before anything
    // is decoded. Bytes after whole streams that are damaged or begin no
    // stream are refused then too when those streams would not fit: what is
    // wrong is the data, not the room.
    const PackedContent content = ContentOf(packed, size);
    if (content.Status == VORL_ERROR_DATA && content.WholeLength > capacity) {
      BeginCall(*ctx);
      return Fail(*ctx, VORL_ERROR_DATA, content.Fault.Message.c_str());
    }
    const uint64_t needed = content.Status == VORL_OK ? content.Length : VORL_CONTENT_SIZE_UNKNOWN;
    if (needed != VORL_CONTENT_SIZE_UNKNOWN && needed > capacity) {
      BeginCall(*ctx);
      *written = static_cast<size_t>(std::min<uint64_t>(needed, SIZE_MAX));
      return Fail(*ctx, DestinationTooSmall);
    }
    int status = Guarded(*ctx, [&] {
      ByteSource in;
      MemorySource(in, packed, size);
      ByteSink out;
      MemorySink(out, static_cast<uint8_t*>(dst), capacity);
      return DecodeBlockCall(*ctx, nullptr, 0, in, out, true, size);
    });
    *written = status == VORL_ERROR_DST_SIZE ? 0 : static_cast<size_t>(ctx->Stats.original_bytes);
    return status;
  }
  Call c(*ctx);
  if (c.Run == nullptr) return Fail(*ctx, RefusedMemory);
  ByteSource in;
  MemorySource(in, packed, size);
  ContainerHeader h;
  if (int status = DecodingHeader(c, nullptr, 0, in, &h)) return status;
  if (h.OriginalLength > capacity) {
    *written = h.OriginalLength;
    return c.Fail(DestinationTooSmall);
  }
  ByteSink out;
  DiscardingSink(out);
  uint8_t none = 0;  // the buffer of an empty original, which has no destination
  int status = DecodeSingleStream(c, h, in, dst != nullptr ? static_cast<uint8_t*>(dst) : &none, out, false);
  *written = static_cast<size_t>(ctx->Stats.original_bytes);
  return status;
}

int vorl_encode_stream(vorl_ctx* ctx, vorl_read_fn read, void* in, vorl_write_fn write, void* out) {
  if (ctx == nullptr || read == nullptr || write == nullptr) return VORL_ERROR_ARGUMENT;
  return Guarded(*ctx, [&] {
    CallbackStreams streams(read, in, write, out);
    return EncodeFromSource(*ctx, streams.Source, streams.Sink);
  });
}

int vorl_decode_stream(vorl_ctx* ctx, vorl_read_fn read, void* in, vorl_write_fn write, void* out) {
  if (ctx == nullptr || read == nullptr || write == nullptr) return VORL_ERROR_ARGUMENT;
  return Guarded(*ctx, [&] {
    CallbackStreams streams(read, in, write, out);
    return DecodeFromSource(*ctx, streams.Source, streams.Sink, false);
  });
}

}  // extern "C"

namespace vorl {

int EncodeFromSource(vorl_ctx& ctx, ByteSource& in, ByteSink& out) {
  if (ctx.Format != VORL_FORMAT_BLOCKS) return EncodeSingleStream(ctx, &in, nullptr, 0, out, false);
  int status = EncodeBlockCall(ctx, in, out, false, ctx.ContentSize);
  // A stated length is read exactly; more input makes the header a lie.
  if (status == VORL_OK && ctx.ContentSize != UnknownLength && GetByte(in) >= 0)
    return Fail(ctx, VORL_ERROR_IO, "\nInput is longer than the content size stated for it.");
  return status;
}

int DecodeFromSource(vorl_ctx& ctx, ByteSource& in, ByteSink& out, bool oneStream) {
  uint8_t magic[sizeof StreamMagic];
  size_t got = GetBytes(in, magic, sizeof magic);
  if (BeginsWithStreamMagic(magic, got))
    return DecodeBlockCall(ctx, magic, got, in, out, false, UnknownLength, oneStream);
  Call c(ctx);
  if (c.Run == nullptr) return Fail(ctx, RefusedMemory);
  ContainerHeader h;
  if (int status = DecodingHeader(c, magic, got, in, &h)) return status;
  return DecodeSingleStream(c, h, in, nullptr, out, false);
}

}  // namespace vorl
