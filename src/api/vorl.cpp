// The C interface of the library over coding runs: parameters checked as
// the command line checks them, one run per call, its failure and figures
// kept in the context.
#include "vorl.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api/coding_run.h"
#include "api/model_settings.h"
#include "api/run_figures.h"
#include "platform/tick.h"

// What lasts from one call to the next. The settings stay until changed, while Last and Stats are
// cleared whenever a Call is made. The model and its memory are not kept here; they belong to the
// Call's run.
struct vorl_ctx {
  ModelSettings Settings;
  Failure Last;
  vorl_stats Stats{};
  vorl_progress_fn Progress = nullptr;
  void* ProgressOpaque = nullptr;
  vorl_event_fn Event = nullptr;
  void* EventOpaque = nullptr;
};

namespace {

// 65536 bytes for each direction; the stream calls allocate twice this and give one half to the
// source, the other to the sink.
constexpr size_t CallbackBufferSize = 1 << 16;
// The first length that no longer fits in 32 bits: 4294967295 bytes can be one stream, 4294967296
// cannot.
constexpr uint64_t StreamLengthBound = uint64_t{1} << 32;

// The longest packed stream that one coded position can give, in bytes: a
// position makes at most 255 refusals and then a hit or the uniform code.
// Refusal i at resolution r_i keeps r_(i+1) + 1 of r_i + 2 units and the
// range coder's rounding loses at most one bit more, so the refusals and the
// last decision together cost at most 24 + 2·255 + 9 = 543 bits, under 68
// bytes. The stream adds its 5 bytes of start and flush.
constexpr uint64_t BytesPerPosition = 68;

// Takes a snapshot of a run. It serves both the progress reports, while coding goes on, and the
// final figures, so it relies only on counters that the run keeps up to date.
vorl_stats FiguresOf(CodingRun& r, uint32_t elapsed) {
  const Model& m = r.TheModel;
  const ModelSettings& s = r.Settings;
  vorl_stats f{};
  f.size = sizeof f;
  f.original_bytes = m.BytesDone;
  // Only an encoder counts packed output, so a decoding run reports 0.
  f.packed_bytes = r.Coder.Decoding ? 0 : r.Coder.Encoder.OutputByteCount;
  f.total_bytes = r.Data.Length;
  f.max_order = s.MaxOrder1;
  f.max_path_order = s.MaxOrder2;
  f.sparse_order = s.sMaxOrder1;
  f.memory_limit_mb = s.MemLimitMb;
  f.path_compression = s.NoPathCompression ? 0 : 1;
  f.memory_used = MemoryInUse(r.Alloc);
  f.suffix_tree_bytes = SuffixTreeBytes(m.Tree);
  f.sparse_tree_bytes = SparseTreeBytes(m.Sparse);
  f.other_arrays_bytes = OtherArraysBytes(s, r.Alloc);
  // Memory obtained but holding nothing now: blocks given back to the free lists and the part not
  // yet handed out.
  f.vainly_allocated_bytes = r.Alloc.BytesInFreeLists + r.Alloc.BytesLeft;
  f.nodes = m.Tree.NodeCount;
  f.compressed_nodes = m.Tree.CompressedCount;
  f.deterministic_nodes = m.Tree.DeterministicCount;
  f.ineffective_nodes = m.Tree.IneffectiveCount;
  f.sparse_nodes = m.Sparse.fdNodes;
  f.actual_max_order = m.Tree.ActualMO;
  f.memory_limit_reached = LimitReached(r.Alloc) ? 1 : 0;
  f.elapsed_ms = elapsed;
  return f;
}

// What one call needs beside its coding run.
struct Call {
  vorl_ctx& Ctx;
  // Freed when the call returns, so the figures and the failure must be copied to the context
  // before that.
  std::unique_ptr<CodingRun> Run;
  uint32_t StartTick = 0;

  // The run may come out null, and each user of a Call tests that first. The context is cleared in
  // either case, so Refused writes its failure after the clearing and is not wiped by it.
  explicit Call(vorl_ctx& ctx) : Ctx(ctx), Run(new (std::nothrow) CodingRun) {
    ctx.Last = Failure{};
    ctx.Stats = vorl_stats{};
    ctx.Stats.size = sizeof ctx.Stats;
  }

  int Fails(int status, const char* message) {
    Fail(Ctx.Last, status, message);
    return status;
  }
  // For a failure the run has recorded itself; Run must not be null.
  int FailsWithRun() { return Fails(Run->Result.Status, Run->Result.Message); }

  // The run's parts that do not depend on the direction; the settings must be
  // normalised or checked.
  bool Start(const ModelSettings& s) { return StartRunAllocator(*Run, s); }

  // The coder's progress hook. The context is the Call, as the run and the start time are needed
  // for the figures; Code installs it only when the caller has set a callback, so there is no null
  // test here.
  static void Progress(void* context) {
    Call& c = *static_cast<Call*>(context);
    vorl_stats f = FiguresOf(*c.Run, TickMilliseconds() - c.StartTick);
    c.Ctx.Progress(c.Ctx.ProgressOpaque, &f);
  }
  // Here the context is the vorl_ctx and not the Call as in Progress; the pointer set in Code must
  // match this cast.
  static void PathCut(void* context) {
    vorl_ctx& ctx = *static_cast<vorl_ctx*>(context);
    ctx.Event(ctx.EventOpaque, VORL_EVENT_PATH_CUT);
  }

  // Codes, then keeps the figures. A sink of fixed memory that ran full is
  // the caller's destination being too small.
  int Code(bool memorySink) {
    Tree().PathCut = Ctx.Event != nullptr ? PathCut : nullptr;
    Tree().PathCutContext = &Ctx;
    ProgressReporter progress;
    if (Ctx.Progress != nullptr) progress = ProgressReporter{Progress, this};
    // Taken after the set-up and the reading of input, so elapsed_ms covers the coding alone.
    // Progress reads it too, so it must be set before coding starts.
    StartTick = TickMilliseconds();
    bool coded = ::Code(*Run, progress);
    // Kept before the result is looked at, so a failed run also leaves figures that show how far
    // it came.
    Ctx.Stats = FiguresOf(*Run, TickMilliseconds() - StartTick);
    if (coded) return VORL_OK;
    const ByteCoder& bc = Run->Coder;
    // Asked before FailsWithRun, which would report the run's own failure instead. The sink to
    // look at depends on the direction: the restored bytes when decoding, the encoder's output
    // otherwise.
    if (memorySink && (bc.Decoding ? bc.Restored : bc.Encoder.Sink).Failed)
      return Fails(VORL_ERROR_DST_SIZE, "Destination buffer is too small.");
    return FailsWithRun();
  }

  SuffixTree& Tree() { return Run->TheModel.Tree; }
};

// For a run that could not be allocated: there is no Run->Result to take a message from, so the
// text is given here.
int Refused(vorl_ctx& ctx) {
  Fail(ctx.Last, VORL_ERROR_HEADER, "\nNewMAllocBlock: malloc returned NULL.");
  return VORL_ERROR_HEADER;
}

// The settings of an encoding, or the failure of their checks.
int EncodingSettings(Call& c, ModelSettings* s) {
  *s = c.Ctx.Settings;
  bool raised;
  // Works on the copy, so vorl_get_param still returns what the caller set, whatever is adjusted
  // for this run.
  SettingsCheck check = NormaliseForEncoding(*s, &raised);
  return check == SettingsCheck::Accepted ? VORL_OK : c.Fails(VORL_ERROR_SETTING, SettingsMessage(check));
}

// Input comes from memory if that is not null, and in is then unused; otherwise in must be a valid
// source.
int Encode(vorl_ctx& ctx, ByteSource* in, const uint8_t* memory, uint64_t size, ByteSink& out, bool memorySink) {
  Call c(ctx);
  if (c.Run == nullptr) return Refused(ctx);
  ModelSettings s;
  if (int status = EncodingSettings(c, &s)) return status;
  // Must stand before the cast to uint32_t below, which would turn a size of 4294967296 into 0.
  // Input from a source has no size known here.
  if (memory != nullptr && size >= StreamLengthBound)
    return c.Fails(VORL_ERROR_IO, "\nInput is too large for one stream.");
  CodingRun& r = *c.Run;
  // Evaluation stops at the first step that fails, so the run's result tells of that step.
  if (!c.Start(s) || !StartRunModel(r)) return c.FailsWithRun();
  // MakeDataBuffer also serves decoding, where the run writes to the memory, so it takes a
  // writable pointer and the input's const is cast away.
  bool filled = memory != nullptr ? MakeDataBuffer(r, static_cast<uint32_t>(size), const_cast<uint8_t*>(memory))
                                  : ReadInputToEnd(r, *in);
  if (!filled) return c.FailsWithRun();
  // Comes before WriteHeader, which is given only the run and so reaches the sink through it.
  AttachEncoder(r, out);
  WriteHeader(r);
  return c.Code(memorySink);
}

// Reads and checks a header. Its settings are those of the run.
int DecodingHeader(Call& c, ByteSource& in, ContainerHeader* h) {
  // ReadHeader records its failure in the context itself, so only the status is returned.
  if (!ReadHeader(in, h, c.Ctx.Last)) return VORL_ERROR_HEADER;
  HeaderCheck check = CheckHeader(*h);
  return check == HeaderCheck::Accepted ? VORL_OK : c.Fails(HeaderStatus(check), HeaderMessage(check));
}

// The settings come from the header and not from the context, so parameters set by the caller have
// no effect on decoding. Memory receives the original if it is not null; the stream call passes
// null and gets its bytes through the sink.
int Decode(Call& c, const ContainerHeader& h, ByteSource& in, uint8_t* memory, ByteSink& out, bool memorySink) {
  CodingRun& r = *c.Run;
  if (!c.Start(SettingsOf(h)) || !MakeDataBuffer(r, h.OriginalLength, memory) || !StartRunModel(r))
    return c.FailsWithRun();
  AttachDecoder(r, in, out);
  return c.Code(memorySink);
}

// Takes bytes and drops them: decoding into memory has its bytes in place already.
bool DrainNowhere(ByteSink& s, bool) {
  // Counts the pending bytes, then rewinds. With a full 64-byte buffer Written grows by 64 and the
  // same 64 bytes are free again.
  s.Written += static_cast<uint64_t>(s.Next - s.Buffer);
  s.Next = s.Buffer;
  return true;
}

// Lets caller and library differ in the record's length. If the caller says 40 and the record has
// 100 bytes, the first 40 are copied; if the caller's is longer, its tail is left untouched. This
// holds only while new fields are added at the end. The copy overwrites size, so it is saved and
// put back.
template <typename T>
int CopyOut(const T& from, T* to) {
  if (to == nullptr || to->size == 0) return VORL_ERROR_ARGUMENT;
  size_t n = to->size < sizeof from ? to->size : sizeof from;
  size_t keep = to->size;
  std::memcpy(to, &from, n);
  to->size = keep;
  return VORL_OK;
}

bool InRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// "0.6.0", made from the header's numbers, which are the version's one home.
#define VORL_TEXT_OF(x) #x
// Expands its argument before VORL_TEXT_OF quotes it.
#define VORL_TEXT(x) VORL_TEXT_OF(x)
constexpr const char* VersionString =
    VORL_TEXT(VORL_VERSION_MAJOR) "." VORL_TEXT(VORL_VERSION_MINOR) "." VORL_TEXT(VORL_VERSION_PATCH);

}  // namespace

extern "C" {

const char* vorl_version_string(void) { return VersionString; }

unsigned vorl_version_number(void) { return VORL_VERSION_NUMBER; }

const char* vorl_error_message(int status) {
  switch (status) {
    case VORL_OK:
      return "no error";
    case VORL_ERROR_SETTING:
      return "setting out of range";
    case VORL_ERROR_IO:
      return "cannot read or write, or memory limit below the set-up";
    case VORL_ERROR_HEADER:
      return "bad packed header, or memory refused";
    case VORL_ERROR_DATA:
      return "damaged or truncated packed data";
    case VORL_ERROR_DST_SIZE:
      return "destination buffer too small";
    case VORL_ERROR_ARGUMENT:
      return "invalid argument";
    default:
      return "unknown status";
  }
}

vorl_ctx* vorl_create(void) { return new (std::nothrow) vorl_ctx; }

void vorl_free(vorl_ctx* ctx) { delete ctx; }

// Checks each value on its own and stores it only if it passes. NormaliseForEncoding looks at the
// settings together when an encoding starts.
int vorl_set_param(vorl_ctx* ctx, vorl_param param, int64_t value) {
  if (ctx == nullptr) return VORL_ERROR_ARGUMENT;
  ModelSettings& s = ctx->Settings;
  switch (param) {
    case VORL_PARAM_MAX_ORDER:
      if (!InRange(value, 0, MaxOrderBound)) return VORL_ERROR_SETTING;
      s.MaxOrder1 = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_MAX_PATH_ORDER:
      if (!InRange(value, 0, MaxOrderBound)) return VORL_ERROR_SETTING;
      s.MaxOrder2 = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_SPARSE_ORDER:
      if (!InRange(value, 0, MAX_sMaxOrder1)) return VORL_ERROR_SETTING;
      // There is no sparse order 1: it is stored as 0.
      s.sMaxOrder1 = value < 2 ? 0 : static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_MEMORY_LIMIT_MB:
      if (value < MinMemLimitMb) return VORL_ERROR_SETTING;
      // A limit above the maximum is lowered to it without an error.
      s.MemLimitMb = value > MaxMemLimitMb ? MaxMemLimitMb : static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_PATH_COMPRESSION:
      if (!InRange(value, 0, 1)) return VORL_ERROR_SETTING;
      s.NoPathCompression = value == 0;
      return VORL_OK;
  }
  return VORL_ERROR_ARGUMENT;
}

int vorl_get_param(const vorl_ctx* ctx, vorl_param param, int64_t* value) {
  if (ctx == nullptr || value == nullptr) return VORL_ERROR_ARGUMENT;
  const ModelSettings& s = ctx->Settings;
  switch (param) {
    case VORL_PARAM_MAX_ORDER:
      *value = s.MaxOrder1;
      return VORL_OK;
    case VORL_PARAM_MAX_PATH_ORDER:
      *value = s.MaxOrder2;
      return VORL_OK;
    case VORL_PARAM_SPARSE_ORDER:
      *value = s.sMaxOrder1;
      return VORL_OK;
    case VORL_PARAM_MEMORY_LIMIT_MB:
      *value = s.MemLimitMb;
      return VORL_OK;
    case VORL_PARAM_PATH_COMPRESSION:
      *value = s.NoPathCompression ? 0 : 1;
      return VORL_OK;
  }
  return VORL_ERROR_ARGUMENT;
}

// Replaces the settings alone; callbacks, last failure and figures stay.
void vorl_reset_params(vorl_ctx* ctx) {
  if (ctx != nullptr) ctx->Settings = ModelSettings{};
}

int vorl_get_stats(const vorl_ctx* ctx, vorl_stats* stats) {
  return ctx == nullptr ? VORL_ERROR_ARGUMENT : CopyOut(ctx->Stats, stats);
}

const char* vorl_last_message(const vorl_ctx* ctx) { return ctx == nullptr ? "" : ctx->Last.Message; }

// A null function turns the reports off, as Code then hands the coder an empty reporter.
int vorl_set_progress(vorl_ctx* ctx, vorl_progress_fn fn, void* opaque) {
  if (ctx == nullptr) return VORL_ERROR_ARGUMENT;
  ctx->Progress = fn;
  ctx->ProgressOpaque = opaque;
  return VORL_OK;
}

// With a null function Code leaves the tree's cut hook null.
int vorl_set_event(vorl_ctx* ctx, vorl_event_fn fn, void* opaque) {
  if (ctx == nullptr) return VORL_ERROR_ARGUMENT;
  ctx->Event = fn;
  ctx->EventOpaque = opaque;
  return VORL_OK;
}

// A capacity with which vorl_encode cannot run out of room. The first byte counts as one byte,
// each later one as a coded position: 3 bytes need the header plus 1 + 5 + 68·2 = 142. Below 2
// bytes there is no coded position, so the size itself is added. 0 means that the length cannot be
// one stream; the largest result is far below the 64-bit range.
uint64_t vorl_encode_bound(uint64_t size) {
  if (size >= StreamLengthBound) return 0;
  if (size < 2) return ContainerHeaderSize + size;
  return ContainerHeaderSize + 1 + 5 + BytesPerPosition * (size - 1);
}

int vorl_encode(vorl_ctx* ctx, void* dst, size_t capacity, size_t* written, const void* src, size_t size) {
  // A null buffer is accepted only with a length of 0.
  if (ctx == nullptr || written == nullptr || (dst == nullptr && capacity != 0) || (src == nullptr && size != 0))
    return VORL_ERROR_ARGUMENT;
  static const uint8_t nothing = 0;
  ByteSink out;
  MemorySink(out, static_cast<uint8_t*>(dst), capacity);
  // Encode takes null memory to mean a source, and there is none here, so an empty input needs
  // some real address.
  const uint8_t* in = src != nullptr ? static_cast<const uint8_t*>(src) : &nothing;
  // The last argument makes a full sink come back as VORL_ERROR_DST_SIZE.
  int status = Encode(*ctx, nullptr, in, size, out, true);
  *written = status == VORL_OK ? static_cast<size_t>(ctx->Stats.packed_bytes) : 0;
  return status;
}

int vorl_decode(vorl_ctx* ctx, void* dst, size_t capacity, size_t* written, const void* src, size_t size) {
  if (ctx == nullptr || written == nullptr || (dst == nullptr && capacity != 0) || (src == nullptr && size != 0))
    return VORL_ERROR_ARGUMENT;
  *written = 0;
  Call c(*ctx);
  if (c.Run == nullptr) return Refused(*ctx);
  ByteSource in;
  MemorySource(in, static_cast<const uint8_t*>(src), size);
  ContainerHeader h;
  if (int status = DecodingHeader(c, in, &h)) return status;
  // Checked before the allocator starts and before a byte of dst is written. It also means that a
  // null dst, whose capacity is 0, gets past here only with an empty original.
  if (h.OriginalLength > capacity) return c.Fails(VORL_ERROR_DST_SIZE, "Destination buffer is too small.");
  // The run restores into dst, its data buffer, so the sink needs just a small space to pass the
  // same bytes through.
  uint8_t spill[64];
  ByteSink out;
  out.Buffer = out.Next = spill;
  out.End = spill + sizeof spill;
  out.Drain = DrainNowhere;
  uint8_t none = 0;  // the buffer of an empty original, which has no destination
  int status = Decode(c, h, in, dst != nullptr ? static_cast<uint8_t*>(dst) : &none, out, false);
  *written = static_cast<size_t>(ctx->Stats.original_bytes);
  return status;
}

// The buffers and callback states are locals that the source and sink point to; they last long
// enough because Encode finishes the whole run before it returns.
int vorl_encode_stream(vorl_ctx* ctx, vorl_read_fn read, void* in, vorl_write_fn write, void* out) {
  if (ctx == nullptr || read == nullptr || write == nullptr) return VORL_ERROR_ARGUMENT;
  std::vector<uint8_t> buffers(2 * CallbackBufferSize);
  CallbackSourceState from{read, in};
  CallbackSinkState to{write, out};
  ByteSource source;
  ByteSink sink;
  CallbackSource(source, from, buffers.data(), CallbackBufferSize);
  CallbackSink(sink, to, buffers.data() + CallbackBufferSize, CallbackBufferSize);
  return Encode(*ctx, &source, nullptr, 0, sink, false);
}

int vorl_decode_stream(vorl_ctx* ctx, vorl_read_fn read, void* in, vorl_write_fn write, void* out) {
  if (ctx == nullptr || read == nullptr || write == nullptr) return VORL_ERROR_ARGUMENT;
  Call c(*ctx);
  if (c.Run == nullptr) return Refused(*ctx);
  std::vector<uint8_t> buffers(2 * CallbackBufferSize);
  CallbackSourceState from{read, in};
  CallbackSinkState to{write, out};
  ByteSource source;
  ByteSink sink;
  CallbackSource(source, from, buffers.data(), CallbackBufferSize);
  CallbackSink(sink, to, buffers.data() + CallbackBufferSize, CallbackBufferSize);
  ContainerHeader h;
  // Header and packed data are read from one source, so decoding goes on where the header ended.
  if (int status = DecodingHeader(c, source, &h)) return status;
  return Decode(c, h, source, nullptr, sink, false);
}

// Needs no context, so a failure gives a status but no message. The caller sets header->size
// first; nothing is written to the record unless the header is accepted.
int vorl_read_header(const void* src, size_t size, vorl_header* header) {
  if (src == nullptr || header == nullptr) return VORL_ERROR_ARGUMENT;
  if (size < ContainerHeaderSize) return VORL_ERROR_HEADER;
  ContainerHeader h = ParseHeader(static_cast<const uint8_t*>(src));
  HeaderCheck check = CheckHeader(h);
  if (check != HeaderCheck::Accepted) return HeaderStatus(check);
  vorl_header out{};
  out.size = sizeof out;
  out.original_length = h.OriginalLength;
  out.max_order = h.MaxOrder1;
  out.max_path_order = h.MaxOrder2;
  out.sparse_order = h.sMaxOrder1;
  out.memory_limit_mb = h.MemLimitMb;
  out.path_compression = h.NoPathCompression != 0 ? 0 : 1;
  return CopyOut(out, header);
}

}  // extern "C"
