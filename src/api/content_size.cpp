#include "api/content_size.h"

#include <cstring>
#include <new>
#include <vector>

#include "frame/random_access.h"
#include "frame/records.h"
#include "frame/stream_validator.h"

using namespace vorl;

namespace {

struct Bytes {
  const uint8_t* Data;
  size_t Size;
};

bool ReadFromBytes(void* context, uint64_t offset, void* dst, size_t n) {
  const Bytes& b = *static_cast<const Bytes*>(context);
  if (offset > b.Size || b.Size - offset < n) return false;
  if (n != 0) std::memcpy(dst, b.Data + offset, n);
  return true;
}

// Whole streams tell their lengths from their end records, found from the end.
bool WholeStreams(const uint8_t* src, size_t size, uint64_t* length) {
  Bytes bytes{src, size};
  std::vector<StreamInfo> streams;
  if (!ListStreams(PackedFile{ReadFromBytes, &bytes, size}, streams).Ok()) return false;
  *length = 0;
  for (const StreamInfo& s : streams) *length += s.OriginalLength;
  return true;
}

// Bytes that are not whole streams, taken in order as the decoder takes
// them, up to their first fault: the whole streams before it, and whether
// the bytes end inside the stream after them or are damaged (or no stream)
// there. The orders are not held to any limit: a length is no decoding.
void TakeInOrder(const uint8_t* src, size_t size, uint64_t firstStated, PackedContent& c) {
  FrameValidator v;
  v.Limit.MaxOrder1 = v.Limit.MaxOrder2 = MaxModelOrder;
  uint32_t whole = 0;
  size_t at = 0;
  for (;;) {
    const FrameNeed need = NextNeed(v);
    if (need.Step == FrameStep::Done) break;
    if (need.Size > size - at) {
      FrameStatus s = FinishInput(v, src + at, size - at);
      if (s.Ok()) {
        c.Length = v.OriginalOffset;
        return;
      }
      if (whole == 0) {
        c.Length = firstStated;
        return;
      }
      if (s.Part == FramePart::AfterStream) break;
      // A part of a file: its length is what the stream it ends in states, after the whole ones.
      const bool headerTaken = need.Step != FrameStep::StreamHeader && need.Step != FrameStep::StreamHeaderRest;
      const uint64_t stated = v.Header.OriginalLength;
      if (headerTaken && stated != UnknownLength && stated <= UINT64_MAX - c.WholeLength)
        c.Length = c.WholeLength + stated;
      return;
    }
    FrameStatus s = TakePart(v, src + at, need.Size);
    at += static_cast<size_t>(need.Size);
    if (s.Ok() && need.Step == FrameStep::Footer) {
      whole++;
      c.WholeLength = v.OriginalOffset;
    }
    if (!s.Ok() && whole == 0) {
      c.Length = firstStated;
      return;
    }
  }
  c.Status = VORL_ERROR_DATA;
  c.Fault = v.Fault;
}

}  // namespace

namespace vorl {

PackedContent ContentOf(const uint8_t* src, size_t size) {
  PackedContent c;
  vorl_header h;
  h.size = sizeof h;
  c.Status = vorl_read_header(src, size, &h);
  if (c.Status != VORL_OK) return c;
  if (h.format != VORL_FORMAT_BLOCKS) {
    c.Length = h.original_length;
    return c;
  }
  try {
    if (!WholeStreams(src, size, &c.Length)) TakeInOrder(src, size, h.original_length, c);
  } catch (const std::bad_alloc&) {
    c = PackedContent{};
    c.Status = VORL_ERROR_MEMORY;
  }
  return c;
}

}  // namespace vorl

extern "C" int vorl_content_size(const void* src, size_t size, uint64_t* length) {
  if (src == nullptr || length == nullptr) return VORL_ERROR_ARGUMENT;
  const PackedContent c = ContentOf(static_cast<const uint8_t*>(src), size);
  *length = c.Status == VORL_OK ? c.Length : VORL_CONTENT_SIZE_UNKNOWN;
  return c.Status;
}
