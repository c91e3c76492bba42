// The push calls: a stream coded through the caller's buffers, one session
// a context, begun by the first call of a stream and dropped once it ends.
#include <memory>
#include <new>

#include "api/handle.h"
#include "api/push_session.h"

using namespace vorl;

namespace {

bool ValidBuffers(const vorl_out_buffer* out, const vorl_in_buffer* in) {
  return out != nullptr && in != nullptr && (out->dst != nullptr || out->size == 0) &&
         (in->src != nullptr || in->size == 0) && out->pos <= out->size && in->pos <= in->size;
}

int Push(vorl_ctx* ctx, vorl_out_buffer* out, vorl_in_buffer* in, int end, bool decoding) {
  if (ctx == nullptr || !ValidBuffers(out, in)) return VORL_ERROR_ARGUMENT;
  // A stream of the other direction under way is abandoned.
  if (ctx->Push != nullptr && ctx->Push->Decoding() != decoding) ctx->Push.reset();
  if (ctx->Push == nullptr) {
    BeginCall(*ctx);
    PushSession* session = new (std::nothrow) PushSession(*ctx, decoding);
    if (session == nullptr) return Fail(*ctx, RefusedMemory);
    ctx->Push.reset(session);
  }
  const int status = ctx->Push->Call(*ctx, out, in, end != 0);
  if (status != 1) ctx->Push.reset();
  return status;
}

}  // namespace

extern "C" {

int vorl_encode_push(vorl_ctx* ctx, vorl_out_buffer* out, vorl_in_buffer* in, int end) {
  return Push(ctx, out, in, end, false);
}

int vorl_decode_push(vorl_ctx* ctx, vorl_out_buffer* out, vorl_in_buffer* in, int end) {
  return Push(ctx, out, in, end, true);
}

void vorl_push_reset(vorl_ctx* ctx) {
  if (ctx != nullptr) ctx->Push.reset();
}

}  // extern "C"
