// A stream coded in pieces that the caller pushes and pulls through buffers
// of its own: the run is the one a callback call makes, on a thread of the
// session's, and its read and write callbacks wait at a hand-off until a
// call of the caller's brings input or room for output. A call returns once
// the run wants what the call has not brought (more input, more room) or
// has ended; the run never touches the caller's buffers outside a call.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "vorl.h"

namespace vorl {

class PushSession {
 public:
  // A run that will code with a copy of the context's parameters (its own
  // failure and figures, copied back to `owner` when it ends).
  PushSession(const vorl_ctx& owner, bool decoding);
  // Abandons a run under way: its reads and writes fail, and it ends.
  ~PushSession();
  PushSession(const PushSession&) = delete;
  PushSession& operator=(const PushSession&) = delete;

  bool Decoding() const { return IsDecoding; }

  // Hands `in` and `out` to the run until it wants more than they hold or
  // ends; `end`: no input follows `in`. Returns 1 while the run goes on,
  // its status (0 or negative) once it has ended, its figures and failure
  // then copied into `owner`.
  int Call(vorl_ctx& owner, vorl_out_buffer* out, vorl_in_buffer* in, bool end);

 private:
  enum class State { Running, WantsInput, WantsOutput, Ended };

  static ptrdiff_t Read(void* session, void* bytes, size_t n);
  static ptrdiff_t Write(void* session, const void* bytes, size_t n);
  void Work();

  const bool IsDecoding;
  std::unique_ptr<vorl_ctx> Run;  // the parameters the run codes with, and its outcome
  std::mutex Lock;
  std::condition_variable Changed;
  State Now = State::Running;
  bool Started = false;
  bool Abandoned = false;
  bool InCall = false;  // the caller's buffers below may be used
  bool InputEnds = false;
  vorl_in_buffer* In = nullptr;
  vorl_out_buffer* Out = nullptr;
  int Status = 0;
  std::thread Worker;
};

}  // namespace vorl
