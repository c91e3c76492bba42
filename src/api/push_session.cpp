#include "api/push_session.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "api/coding_calls.h"
#include "api/handle.h"

namespace vorl {

PushSession::PushSession(const vorl_ctx& owner, bool decoding) : IsDecoding(decoding), Run(new vorl_ctx(owner)) {
  Run->Push.reset();
}

PushSession::~PushSession() {
  {
    std::lock_guard<std::mutex> held(Lock);
    Abandoned = true;
  }
  Changed.notify_all();
  if (Worker.joinable()) Worker.join();
}

ptrdiff_t PushSession::Read(void* session, void* bytes, size_t n) {
  auto& p = *static_cast<PushSession*>(session);
  std::unique_lock<std::mutex> held(p.Lock);
  for (;;) {
    if (p.Abandoned) return -1;
    if (p.InCall && p.In->pos < p.In->size) {
      const size_t k = std::min(n, p.In->size - p.In->pos);
      std::memcpy(bytes, static_cast<const uint8_t*>(p.In->src) + p.In->pos, k);
      p.In->pos += k;
      return static_cast<ptrdiff_t>(k);
    }
    if (p.InCall && p.InputEnds) return 0;
    p.Now = State::WantsInput;
    p.Changed.notify_all();
    p.Changed.wait(held);
    p.Now = State::Running;
  }
}

ptrdiff_t PushSession::Write(void* session, const void* bytes, size_t n) {
  auto& p = *static_cast<PushSession*>(session);
  std::unique_lock<std::mutex> held(p.Lock);
  const auto* from = static_cast<const uint8_t*>(bytes);
  size_t left = n;
  while (left > 0) {
    if (p.Abandoned) return -1;
    if (p.InCall && p.Out->pos < p.Out->size) {
      const size_t k = std::min(left, p.Out->size - p.Out->pos);
      std::memcpy(static_cast<uint8_t*>(p.Out->dst) + p.Out->pos, from, k);
      p.Out->pos += k;
      from += k;
      left -= k;
      continue;
    }
    p.Now = State::WantsOutput;
    p.Changed.notify_all();
    p.Changed.wait(held);
    p.Now = State::Running;
  }
  return static_cast<ptrdiff_t>(n);
}

void PushSession::Work() {
  int status = Guarded(*Run, [this] {
    // The run's own buffers are small: a call's bytes reach it soon.
    constexpr size_t BufferSize = 1 << 16;
    std::vector<uint8_t> buffers(2 * BufferSize);
    CallbackSourceState from{Read, this};
    CallbackSinkState to{Write, this};
    ByteSource source;
    ByteSink sink;
    CallbackSource(source, from, buffers.data(), BufferSize);
    CallbackSink(sink, to, buffers.data() + BufferSize, BufferSize);
    return IsDecoding ? DecodeFromSource(*Run, source, sink, true) : EncodeFromSource(*Run, source, sink);
  });
  std::lock_guard<std::mutex> held(Lock);
  Status = status;
  Now = State::Ended;
  Changed.notify_all();
}

int PushSession::Call(vorl_ctx& owner, vorl_out_buffer* out, vorl_in_buffer* in, bool end) {
  std::unique_lock<std::mutex> held(Lock);
  In = in;
  Out = out;
  InputEnds = InputEnds || end;
  InCall = true;
  if (!Started) {
    try {
      Worker = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      InCall = false;
      return Fail(owner, RefusedMemory);
    }
    Started = true;
  }
  Changed.notify_all();
  Changed.wait(held, [&] {
    return Now == State::Ended || (Now == State::WantsInput && in->pos == in->size && !InputEnds) ||
           (Now == State::WantsOutput && out->pos == out->size);
  });
  InCall = false;
  In = nullptr;
  Out = nullptr;
  if (Now != State::Ended) return 1;
  held.unlock();
  Worker.join();
  owner.Last = Run->Last;
  owner.Stats = Run->Stats;
  return Status;
}

}  // namespace vorl
