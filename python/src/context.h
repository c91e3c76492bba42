// One vorl_ctx for Python: its parameters, its progress callback, and the
// calls that code with it. Every call releases the GIL while the library
// works, and holds the context's lock meanwhile, so that another Python
// thread may use another context at once but never the same one.
#ifndef VORL_PYTHON_CONTEXT_H
#define VORL_PYTHON_CONTEXT_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "vorl.h"

namespace vorlpy {

class PackedSource;

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Parameters by their number (vorl_param); a value the library refuses is
  // VorlArgumentError naming `name`.
  void Set(int param, int64_t value, const std::string& name);

  // Calls `progress(stats)` while a run codes; a true result stops the run
  // (VorlCancelledError), an exception stops it and is raised in its place.
  // None turns it off.
  void SetProgress(pybind11::object progress);

  // One-shot calls in memory (coding_calls.cpp).
  pybind11::bytes Encode(pybind11::handle data);
  pybind11::bytes Decode(pybind11::handle data);

  // Push streaming (push_calls.cpp). EncodePush consumes all of `data` and
  // returns the packed bytes ready so far (all of them when `end`).
  // DecodePush restores from data[offset..] up to `max_length` bytes (< 0: no
  // limit), and returns (restored, bytes consumed, stream finished).
  pybind11::bytes EncodePush(pybind11::handle data, bool end);
  pybind11::tuple DecodePush(pybind11::handle data, size_t offset, int64_t max_length, bool end);

  // A block-format file's index (block_index.cpp): opened with this
  // context's failure and message, and block `n` decoded through it with
  // this context's order limit.
  vorl_index* OpenIndex(PackedSource& packed, uint64_t file_size);
  pybind11::bytes DecodeIndexed(const vorl_index* index, PackedSource& packed, uint64_t n);

 private:
  // What the calls share: the context locked without the GIL, then a failed
  // status raised with the GIL back (the progress callback's own exception
  // first).
  std::unique_lock<std::mutex> Lock();
  void Check(int status);
  static int OnProgress(void* opaque, const vorl_stats* stats);

  vorl_ctx* ctx_;
  std::mutex busy_;
  pybind11::object progress_;
  std::optional<pybind11::error_already_set> raised_;  // by the progress callback during the run
};

}  // namespace vorlpy

#endif
