// The library's handle, vorl_ctx: what it keeps between calls (a handle's
// parameters, the failure and the figures of its last run, the caller's
// callbacks), and what every call does with it.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "blocks/block_options.h"
#include "blocks/levels.h"
#include "common/status.h"
#include "frame/block_checks.h"
#include "run/model_settings.h"
#include "vorl.h"

namespace vorl {

class PushSession;

// The decoder's order limit as the library names it in its refusal.
inline OrderLimit ApiOrderLimit() {
  OrderLimit l;
  l.Option = "VORL_PARAM_ORDER_LIMIT,VORL_PARAM_PATH_ORDER_LIMIT = ";
  return l;
}

// A single stream's header that fails a check is a bad header to the
// library's callers, whatever the check. The "/" command line ends with its
// setting error for orders above 65536, as it always has; a caller of the
// library's decoding calls set no order, and such a header is damaged or
// foreign input.
inline int ApiHeaderStatus(HeaderCheck c) { return c == HeaderCheck::Accepted ? VORL_OK : VORL_ERROR_HEADER; }

}  // namespace vorl

// The handle of the C interface, which vorl.h declares.
struct vorl_ctx {
  // The model as the level makes it, each setting the caller names winning
  // over the level's, whatever the order they are set in.
  int Level = vorl::DefaultLevel;
  vorl::ModelSettings Settings;  // the named values
  bool OrderGiven = false, PathOrderGiven = false, PathCompressionGiven = false;
  bool MemLimitGiven = false;  // otherwise 2047 MiB for one stream; in the block format it follows the block size
  bool BlockSizeGiven = false;
  int Format = VORL_FORMAT_BLOCKS;
  uint32_t BlockSize = vorl::DefaultBlockSize;
  uint32_t Threads = 0;   // 0: one per core
  uint32_t BudgetMb = 0;  // 0: a quarter of the physical memory
  uint32_t WindowKiB = vorl::DefaultWindowKiB;
  vorl::OrderLimit Limit = vorl::ApiOrderLimit();
  uint64_t ContentSize = vorl::UnknownLength;  // of the streaming calls' inputs
  vorl::FilterChoice Filter = vorl::FilterChoice::Auto;
  uint32_t MinMatch = vorl::RepeatOptions{}.MinMatch;
  uint32_t MinRun = vorl::RepeatOptions{}.MinRun;
  vorl::Failure Last;
  vorl_stats Stats{};
  vorl_progress_fn Progress = nullptr;
  void* ProgressOpaque = nullptr;
  vorl_event_fn Event = nullptr;
  void* EventOpaque = nullptr;
  // A push stream under way (shared only so that the context stays a plain
  // copyable record; a session's own copy never holds one).
  std::shared_ptr<vorl::PushSession> Push;
};

namespace vorl {

// Copies a record whose first field is its size into the caller's, which may
// be older and shorter or newer and longer; the caller's size stays.
template <typename T>
int CopyOut(const T& from, T* to) {
  if (to == nullptr || to->size == 0) return VORL_ERROR_ARGUMENT;
  size_t n = to->size < sizeof from ? to->size : sizeof from;
  size_t keep = to->size;
  std::memcpy(to, &from, n);
  to->size = keep;
  return VORL_OK;
}

// The settings a run takes: the level's, and those named instead of them.
ModelSettings ModelOf(const vorl_ctx& ctx);
uint32_t ContextBlockSize(const vorl_ctx& ctx);

// Starts a call: no failure, no figures yet.
void BeginCall(vorl_ctx& ctx);

// Records a failure as the call's (the first one stands) and returns its status.
int Fail(vorl_ctx& ctx, int status, const char* message);
int Fail(vorl_ctx& ctx, const NamedFailure& failure);
int Fail(vorl_ctx& ctx, const Failure& cause);

// Runs a call's work; memory the system refuses to it, wherever it is met,
// ends the call with VORL_ERROR_MEMORY instead of the process.
template <typename Work>
int Guarded(vorl_ctx& ctx, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  return Fail(ctx, RefusedMemory);
}

}  // namespace vorl
