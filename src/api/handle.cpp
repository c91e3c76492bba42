// The library's contexts: parameters checked as the command line checks them,
// the last run's failure and figures, and the callbacks; version and status
// texts; the header reader.
#include "api/handle.h"

#include <new>

#include "api/push_session.h"
#include "frame/records.h"

using namespace vorl;

namespace {

bool InRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

}  // namespace

namespace vorl {

ModelSettings ModelOf(const vorl_ctx& ctx) {
  const Level& level = LevelSettings(ctx.Level);
  ModelSettings s = ctx.Settings;
  if (!ctx.OrderGiven) s.MaxOrder1 = level.MaxOrder1;
  if (!ctx.PathOrderGiven) s.MaxOrder2 = level.MaxOrder2;
  if (!ctx.PathCompressionGiven) s.NoPathCompression = level.NoPathCompression;
  if (!ctx.MemLimitGiven)
    s.MemLimitMb = ctx.Format == VORL_FORMAT_BLOCKS ? DefaultBlockMemLimitMb(ContextBlockSize(ctx)) : MaxMemLimitMb;
  return s;
}

uint32_t ContextBlockSize(const vorl_ctx& ctx) {
  return ctx.BlockSizeGiven ? ctx.BlockSize : LevelSettings(ctx.Level).BlockSize;
}

void BeginCall(vorl_ctx& ctx) {
  ctx.Push.reset();  // a call of its own abandons a push stream under way
  ctx.Last = Failure{};
  ctx.Stats = vorl_stats{};
  ctx.Stats.size = sizeof ctx.Stats;
}

// The library's statuses are those of its layers, one value per cause.
constexpr bool Same(int a, int b) { return a == b; }
static_assert(Same(VORL_ERROR_SETTING, StatusSettingError) && Same(VORL_ERROR_IO, StatusFileError) &&
                  Same(VORL_ERROR_HEADER, StatusBadHeader) && Same(VORL_ERROR_MEMORY, StatusMemoryRefused) &&
                  Same(VORL_ERROR_DATA, StatusWrongData) && Same(VORL_ERROR_ORDER_LIMIT, StatusOrderLimit) &&
                  Same(VORL_ERROR_CANCELLED, StatusCancelled) && Same(VORL_ERROR_DST_SIZE, StatusDestinationTooSmall),
              "a status means the same in the library as in its layers");

int Fail(vorl_ctx& ctx, int status, const char* message) {
  Fail(ctx.Last, status, message);
  return status;
}

int Fail(vorl_ctx& ctx, const NamedFailure& failure) { return Fail(ctx, failure.Status, failure.Message); }

int Fail(vorl_ctx& ctx, const Failure& cause) { return Fail(ctx, cause.Status, cause.Message); }

}  // namespace vorl

static_assert(static_cast<int>(FilterChoice::Auto) == VORL_FILTER_AUTO &&
                  static_cast<int>(FilterChoice::None) == VORL_FILTER_NONE &&
                  static_cast<int>(FilterChoice::X86) == VORL_FILTER_X86 &&
                  static_cast<int>(FilterChoice::Arm64) == VORL_FILTER_ARM64,
              "the library's filter choices are the blocks' own");

// "0.7.0", made from the header's numbers, which are the version's one home.
#define VORL_TEXT_OF(x) #x
#define VORL_TEXT(x) VORL_TEXT_OF(x)
constexpr const char* VersionString =
    VORL_TEXT(VORL_VERSION_MAJOR) "." VORL_TEXT(VORL_VERSION_MINOR) "." VORL_TEXT(VORL_VERSION_PATCH);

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
      return "bad packed header";
    case VORL_ERROR_MEMORY:
      return "memory refused by the system";
    case VORL_ERROR_DATA:
      return "damaged or truncated packed data";
    case VORL_ERROR_DST_SIZE:
      return "destination buffer too small";
    case VORL_ERROR_ARGUMENT:
      return "invalid argument";
    case VORL_ERROR_ORDER_LIMIT:
      return "orders above the decoder's order limit";
    case VORL_ERROR_CANCELLED:
      return "cancelled by the progress callback";
    default:
      return "unknown status";
  }
}

vorl_ctx* vorl_create(void) { return new (std::nothrow) vorl_ctx; }

void vorl_free(vorl_ctx* ctx) { delete ctx; }

int vorl_set_param(vorl_ctx* ctx, vorl_param param, int64_t value) {
  if (ctx == nullptr) return VORL_ERROR_ARGUMENT;
  ModelSettings& s = ctx->Settings;
  switch (param) {
    case VORL_PARAM_MAX_ORDER:
      if (!InRange(value, 0, MaxOrderBound)) return VORL_ERROR_SETTING;
      s.MaxOrder1 = static_cast<uint32_t>(value);
      ctx->OrderGiven = true;
      return VORL_OK;
    case VORL_PARAM_MAX_PATH_ORDER:
      if (!InRange(value, 0, MaxOrderBound)) return VORL_ERROR_SETTING;
      s.MaxOrder2 = static_cast<uint32_t>(value);
      ctx->PathOrderGiven = true;
      return VORL_OK;
    case VORL_PARAM_SPARSE_ORDER:
      if (!InRange(value, 0, MAX_sMaxOrder1)) return VORL_ERROR_SETTING;
      s.sMaxOrder1 = value < 2 ? 0 : static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_MEMORY_LIMIT_MB:
      if (value < MinMemLimitMb) return VORL_ERROR_SETTING;
      s.MemLimitMb = value > MaxMemLimitMb ? MaxMemLimitMb : static_cast<uint32_t>(value);
      ctx->MemLimitGiven = true;
      return VORL_OK;
    case VORL_PARAM_PATH_COMPRESSION:
      if (!InRange(value, 0, 1)) return VORL_ERROR_SETTING;
      s.NoPathCompression = value == 0;
      ctx->PathCompressionGiven = true;
      return VORL_OK;
    case VORL_PARAM_FORMAT:
      if (!InRange(value, VORL_FORMAT_SINGLE_STREAM, VORL_FORMAT_BLOCKS)) return VORL_ERROR_SETTING;
      ctx->Format = static_cast<int>(value);
      return VORL_OK;
    case VORL_PARAM_BLOCK_SIZE:
      if (!InRange(value, MinBlockSize, MaxBlockSize)) return VORL_ERROR_SETTING;
      ctx->BlockSize = static_cast<uint32_t>(value);
      ctx->BlockSizeGiven = true;
      return VORL_OK;
    case VORL_PARAM_LEVEL:
      if (!InRange(value, FastestLevel, StrongestLevel)) return VORL_ERROR_SETTING;
      ctx->Level = static_cast<int>(value);
      return VORL_OK;
    case VORL_PARAM_THREADS:
      if (!InRange(value, 0, 4096)) return VORL_ERROR_SETTING;
      ctx->Threads = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_MEMORY_BUDGET_MB:
      if (!InRange(value, 0, UINT32_MAX)) return VORL_ERROR_SETTING;
      ctx->BudgetMb = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_WINDOW_KB:
      if (!InRange(value, 0, UINT32_MAX)) return VORL_ERROR_SETTING;
      ctx->WindowKiB = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_ORDER_LIMIT:
      if (!InRange(value, 0, MaxOrderBound)) return VORL_ERROR_SETTING;
      ctx->Limit.MaxOrder1 = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_PATH_ORDER_LIMIT:
      if (!InRange(value, 0, MaxOrderBound)) return VORL_ERROR_SETTING;
      ctx->Limit.MaxOrder2 = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_FILTER:
      if (!InRange(value, VORL_FILTER_AUTO, VORL_FILTER_ARM64)) return VORL_ERROR_SETTING;
      ctx->Filter = static_cast<FilterChoice>(value);
      return VORL_OK;
    case VORL_PARAM_MIN_MATCH:
      if (value != 0 && !InRange(value, MatchSpan, RepeatOptions{}.MaxFragment)) return VORL_ERROR_SETTING;
      ctx->MinMatch = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_MIN_RUN:
      if (value != 0 && !InRange(value, MinRunLimit, RepeatOptions{}.MaxFragment)) return VORL_ERROR_SETTING;
      ctx->MinRun = static_cast<uint32_t>(value);
      return VORL_OK;
    case VORL_PARAM_CONTENT_SIZE:
      if (value < -1) return VORL_ERROR_SETTING;
      ctx->ContentSize = value == -1 ? UnknownLength : static_cast<uint64_t>(value);
      return VORL_OK;
  }
  return VORL_ERROR_ARGUMENT;
}

int vorl_get_param(const vorl_ctx* ctx, vorl_param param, int64_t* value) {
  if (ctx == nullptr || value == nullptr) return VORL_ERROR_ARGUMENT;
  const ModelSettings s = ModelOf(*ctx);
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
    case VORL_PARAM_FORMAT:
      *value = ctx->Format;
      return VORL_OK;
    case VORL_PARAM_BLOCK_SIZE:
      *value = ContextBlockSize(*ctx);
      return VORL_OK;
    case VORL_PARAM_LEVEL:
      *value = ctx->Level;
      return VORL_OK;
    case VORL_PARAM_THREADS:
      *value = ctx->Threads;
      return VORL_OK;
    case VORL_PARAM_MEMORY_BUDGET_MB:
      *value = ctx->BudgetMb;
      return VORL_OK;
    case VORL_PARAM_WINDOW_KB:
      *value = ctx->WindowKiB;
      return VORL_OK;
    case VORL_PARAM_ORDER_LIMIT:
      *value = ctx->Limit.MaxOrder1;
      return VORL_OK;
    case VORL_PARAM_PATH_ORDER_LIMIT:
      *value = ctx->Limit.MaxOrder2;
      return VORL_OK;
    case VORL_PARAM_CONTENT_SIZE:
      *value = ctx->ContentSize == UnknownLength ? -1 : static_cast<int64_t>(ctx->ContentSize);
      return VORL_OK;
    case VORL_PARAM_FILTER:
      *value = static_cast<int64_t>(ctx->Filter);
      return VORL_OK;
    case VORL_PARAM_MIN_MATCH:
      *value = ctx->MinMatch;
      return VORL_OK;
    case VORL_PARAM_MIN_RUN:
      *value = ctx->MinRun;
      return VORL_OK;
  }
  return VORL_ERROR_ARGUMENT;
}

void vorl_reset_params(vorl_ctx* ctx) {
  if (ctx == nullptr) return;
  vorl_ctx fresh;
  fresh.Progress = ctx->Progress;
  fresh.ProgressOpaque = ctx->ProgressOpaque;
  fresh.Event = ctx->Event;
  fresh.EventOpaque = ctx->EventOpaque;
  fresh.Last = ctx->Last;
  fresh.Stats = ctx->Stats;
  fresh.Push = ctx->Push;  // a push stream under way goes on with the parameters it began with
  *ctx = fresh;
}

int vorl_get_stats(const vorl_ctx* ctx, vorl_stats* stats) {
  return ctx == nullptr ? VORL_ERROR_ARGUMENT : CopyOut(ctx->Stats, stats);
}

const char* vorl_last_message(const vorl_ctx* ctx) { return ctx == nullptr ? "" : ctx->Last.Message; }

int vorl_set_progress(vorl_ctx* ctx, vorl_progress_fn fn, void* opaque) {
  if (ctx == nullptr) return VORL_ERROR_ARGUMENT;
  ctx->Progress = fn;
  ctx->ProgressOpaque = opaque;
  return VORL_OK;
}

int vorl_set_event(vorl_ctx* ctx, vorl_event_fn fn, void* opaque) {
  if (ctx == nullptr) return VORL_ERROR_ARGUMENT;
  ctx->Event = fn;
  ctx->EventOpaque = opaque;
  return VORL_OK;
}

}  // extern "C"
