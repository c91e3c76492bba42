#include "context.h"

#include "failure.h"

namespace py = pybind11;

namespace vorlpy {
namespace {

// Once the interpreter is shutting down, a thread of the library's must not
// wait for the GIL, and a context freed then keeps it.
bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// A run's figures for the progress callback.
py::dict StatsDict(const vorl_stats& s) {
  py::dict d;
  d["original_bytes"] = s.original_bytes;
  d["packed_bytes"] = s.packed_bytes;
  d["total_bytes"] = s.total_bytes;
  d["max_order"] = s.max_order;
  d["max_path_order"] = s.max_path_order;
  d["sparse_order"] = s.sparse_order;
  d["memory_limit_mb"] = s.memory_limit_mb;
  d["path_compression"] = s.path_compression != 0;
  d["memory_used"] = s.memory_used;
  d["nodes"] = s.nodes;
  d["actual_max_order"] = s.actual_max_order;
  d["memory_limit_reached"] = s.memory_limit_reached != 0;
  d["elapsed_ms"] = s.elapsed_ms;
  d["blocks"] = s.blocks;
  d["threads_ran"] = s.threads_ran;
  d["copied_bytes"] = s.copied_bytes;
  d["peak_memory"] = s.peak_memory;
  d["work_ms"] = s.work_ms;
  d["slowest_ms"] = s.slowest_ms;
  return d;
}

}  // namespace

Context::Context() : ctx_(vorl_create()) {
  if (ctx_ == nullptr) throw Failure(VORL_ERROR_MEMORY, vorl_error_message(VORL_ERROR_MEMORY));
}

Context::~Context() {
  // Freeing ends a push stream under way, whose thread may be waiting for the
  // GIL to report progress.
  if (Finalizing()) {
    vorl_set_progress(ctx_, nullptr, nullptr);
    vorl_free(ctx_);
    return;
  }
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(busy_);
  vorl_free(ctx_);
}

std::unique_lock<std::mutex> Context::Lock() {
  std::unique_lock<std::mutex> lock(busy_, std::try_to_lock);
  if (!lock.owns_lock()) {
    py::gil_scoped_release release;
    lock.lock();
  }
  raised_.reset();
  return lock;
}

void Context::Check(int status) {
  if (status >= 0) return;
  if (raised_) {
    py::error_already_set raised = std::move(*raised_);
    raised_.reset();
    throw raised;
  }
  throw Failure(status, MessageOf(ctx_, status));
}

void Context::Set(int param, int64_t value, const std::string& name) {
  auto lock = Lock();
  int status = vorl_set_param(ctx_, static_cast<vorl_param>(param), value);
  if (status != VORL_OK) {
    throw Failure(status, name + "=" + std::to_string(value) + ": " + vorl_error_message(status));
  }
}

void Context::SetProgress(py::object progress) {
  auto lock = Lock();
  progress_ = progress.is_none() ? py::object() : std::move(progress);
  if (progress_) {
    vorl_set_progress(ctx_, &Context::OnProgress, this);
  } else {
    vorl_set_progress(ctx_, nullptr, nullptr);
  }
}

int Context::OnProgress(void* opaque, const vorl_stats* stats) {
  if (Finalizing()) return 1;
  auto* self = static_cast<Context*>(opaque);
  py::gil_scoped_acquire gil;
  if (self->raised_) return 1;
  try {
    py::object stop = self->progress_(StatsDict(*stats));
    int truth = PyObject_IsTrue(stop.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth;
  } catch (py::error_already_set& raised) {
    self->raised_ = std::move(raised);
  }
  return 1;
}

}  // namespace vorlpy
