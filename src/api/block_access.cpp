// The blocks of a seekable block-format file, listed from its footers and
// decoded one at a time, without reading the blocks before them.
#include <vector>

#include "api/context.h"
#include "blocks/one_block_decoder.h"
#include "frame/random_access.h"

namespace {

// Carries the caller's callback and its opaque pointer through the single context pointer of a
// PackedFile. The PackedFile holds only this object's address, so the Reader must outlive it; both
// API calls keep it on their own stack.
struct Reader {
  vorl_read_at_fn ReadAt;
  void* Opaque;
};

// Turns the callback's convention, zero for success, into the bool that PackedFile expects.
bool ReadThrough(void* context, uint64_t offset, void* dst, size_t n) {
  auto& r = *static_cast<Reader*>(context);
  return r.ReadAt(r.Opaque, offset, dst, n) == 0;
}

// Callers test the result as a condition, which relies on VORL_OK being zero. A failure is already
// recorded in the context when this returns.
int Listed(vorl_ctx& ctx, Reader& reader, uint64_t fileSize, std::vector<StreamInfo>& streams) {
  PackedFile file{ReadThrough, &reader, fileSize};
  FrameStatus s = ListStreams(file, streams);
  return s.Ok() ? VORL_OK : Fails(ctx, s.Status, s.Message.c_str());
}

}  // namespace

extern "C" {

int vorl_list_blocks(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size, vorl_block_info* blocks,
                     size_t capacity, size_t* count) {
  if (ctx == nullptr || read_at == nullptr || count == nullptr || (blocks == nullptr && capacity != 0))
    return VORL_ERROR_ARGUMENT;
  BeginCall(*ctx);
  *count = 0;
  Reader reader{read_at, opaque};
  std::vector<StreamInfo> streams;
  if (int status = Listed(*ctx, reader, file_size, streams)) return status;
  for (const StreamInfo& s : streams) {
    for (const BlockInfo& b : s.Blocks) {
      // Counting goes on past the capacity, so a caller can ask with capacity 0 and learn the size
      // needed: with capacity 2 and five blocks, two entries are filled and *count ends at 5.
      if (*count < capacity) {
        vorl_block_info info{};
        info.size = sizeof info;
        info.stream = b.Place.Stream;
        // Numbered across all streams, which is the index vorl_decode_block takes.
        info.index = *count;
        info.original_offset = b.Place.OriginalOffset;
        info.original_length = b.Record.OriginalLength;
        info.packed_offset = b.PackedOffset;
        info.packed_length = PackedSize(b.Record);
        info.copied_bytes = CopiedBytes(b.Record);
        // On a failure here *count is the number of entries already copied.
        if (int status = CopyOut(info, &blocks[*count])) return status;
      }
      ++*count;
    }
  }
  return VORL_OK;
}

int vorl_decode_block(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size, uint64_t index,
                      void* dst, size_t capacity, size_t* written) {
  if (ctx == nullptr || read_at == nullptr || written == nullptr || (dst == nullptr && capacity != 0))
    return VORL_ERROR_ARGUMENT;
  BeginCall(*ctx);
  *written = 0;
  Reader reader{read_at, opaque};
  std::vector<StreamInfo> streams;
  if (int status = Listed(*ctx, reader, file_size, streams)) return status;
  uint64_t first = 0;
  for (const StreamInfo& s : streams) {
    if (index >= first + s.Blocks.size()) {
      first += s.Blocks.size();
      continue;
    }
    const BlockInfo& b = s.Blocks[index - first];
    if (b.Record.OriginalLength > capacity) return Fails(*ctx, VORL_ERROR_DST_SIZE, "Destination buffer is too small.");
    PackedFile file{ReadThrough, &reader, file_size};
    FrameStatus decoded =
        DecodeOneBlock(file, s, ctx->Limit, static_cast<size_t>(index - first), static_cast<uint8_t*>(dst));
    if (!decoded.Ok()) return Fails(*ctx, decoded.Status, decoded.Message.c_str());
    *written = static_cast<size_t>(b.Record.OriginalLength);
    return VORL_OK;
  }
  return Fails(*ctx, VORL_ERROR_ARGUMENT, "There is no block of that index.");
}

}  // extern "C"
