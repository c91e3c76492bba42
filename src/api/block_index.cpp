// The index of a seekable block-format file, read once: every stream found
// from the footers, every block's record checked against its stream's index,
// all kept in a handle through which each block is described and decoded
// without reading any record again. The one-shot calls, which list the blocks
// or decode one of them, open a handle for their call alone.
#include <algorithm>
#include <vector>

#include "api/handle.h"
#include "blocks/one_block_decoder.h"
#include "frame/random_access.h"

using namespace vorl;

// Nothing here changes once the handle is open, so that threads decode its
// blocks at once (each with a context of its own), reading through File.
struct vorl_index {
  vorl_read_at_fn ReadAt = nullptr;
  void* Opaque = nullptr;
  PackedFile File;
  std::vector<StreamInfo> Streams;
  std::vector<uint64_t> FirstBlock;  // of each stream, numbered over the whole file
  uint64_t Count = 0;                // blocks of all the streams

  vorl_index() = default;
  vorl_index(const vorl_index&) = delete;  // File reads through this handle's own fields
  vorl_index& operator=(const vorl_index&) = delete;
};

namespace {

bool ReadThrough(void* context, uint64_t offset, void* dst, size_t n) {
  const auto& index = *static_cast<const vorl_index*>(context);
  return index.ReadAt(index.Opaque, offset, dst, n) == 0;
}

// The stream that holds block `n` of the file (n below the count), and the block's place in it.
const StreamInfo& StreamOf(const vorl_index& index, uint64_t n, size_t* inStream) {
  const auto after = std::upper_bound(index.FirstBlock.begin(), index.FirstBlock.end(), n);
  const size_t s = static_cast<size_t>(after - index.FirstBlock.begin()) - 1;
  *inStream = static_cast<size_t>(n - index.FirstBlock[s]);
  return index.Streams[s];
}

int Open(vorl_ctx& ctx, vorl_index& index) {
  FrameStatus s = ListStreams(index.File, index.Streams);
  if (!s.Ok()) return Fail(ctx, s.Status, s.Message.c_str());
  index.FirstBlock.reserve(index.Streams.size());
  for (const StreamInfo& stream : index.Streams) {
    index.FirstBlock.push_back(index.Count);
    index.Count += stream.Blocks.size();
  }
  return VORL_OK;
}

int Decode(vorl_ctx& ctx, const vorl_index& index, uint64_t n, void* dst, size_t capacity, size_t* written) {
  if (n >= index.Count) return Fail(ctx, VORL_ERROR_ARGUMENT, "There is no block of that index.");
  size_t inStream = 0;
  const StreamInfo& s = StreamOf(index, n, &inStream);
  const uint64_t length = s.Blocks[inStream].Record.OriginalLength;
  if (length > capacity) return Fail(ctx, DestinationTooSmall);
  FrameStatus decoded = DecodeOneBlock(index.File, s, ctx.Limit, inStream, static_cast<uint8_t*>(dst));
  if (!decoded.Ok()) return Fail(ctx, decoded.Status, decoded.Message.c_str());
  *written = static_cast<size_t>(length);
  return VORL_OK;
}

}  // namespace

extern "C" {

int vorl_index_open(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size, vorl_index** index) {
  if (index != nullptr) *index = nullptr;
  if (ctx == nullptr || read_at == nullptr || index == nullptr) return VORL_ERROR_ARGUMENT;
  BeginCall(*ctx);
  vorl_index* opened = new (std::nothrow) vorl_index;
  if (opened == nullptr) return Fail(*ctx, RefusedMemory);
  opened->ReadAt = read_at;
  opened->Opaque = opaque;
  opened->File = PackedFile{ReadThrough, opened, file_size};
  // An index entry count or a record size that the file claims may be more
  // than the system grants.
  if (int status = Guarded(*ctx, [&] { return Open(*ctx, *opened); })) {
    delete opened;
    return status;
  }
  *index = opened;
  return VORL_OK;
}

uint64_t vorl_index_count(const vorl_index* index) { return index == nullptr ? 0 : index->Count; }

int vorl_index_block(const vorl_index* index, uint64_t n, vorl_block_info* info) {
  if (index == nullptr || n >= index->Count) return VORL_ERROR_ARGUMENT;
  size_t inStream = 0;
  const BlockInfo& b = StreamOf(*index, n, &inStream).Blocks[inStream];
  vorl_block_info described{};
  described.size = sizeof described;
  described.stream = b.Place.Stream;
  described.index = n;
  described.original_offset = b.Place.OriginalOffset;
  described.original_length = b.Record.OriginalLength;
  described.packed_offset = b.PackedOffset;
  described.packed_length = PackedSize(b.Record);
  described.copied_bytes = CopiedBytes(b.Record);
  return CopyOut(described, info);
}

int vorl_index_decode(vorl_ctx* ctx, const vorl_index* index, uint64_t n, void* dst, size_t capacity, size_t* written) {
  if (ctx == nullptr || index == nullptr || written == nullptr || (dst == nullptr && capacity != 0))
    return VORL_ERROR_ARGUMENT;
  BeginCall(*ctx);
  *written = 0;
  return Decode(*ctx, *index, n, dst, capacity, written);
}

void vorl_index_free(vorl_index* index) { delete index; }

int vorl_list_blocks(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size, vorl_block_info* blocks,
                     size_t capacity, size_t* count) {
  if (ctx == nullptr || read_at == nullptr || count == nullptr || (blocks == nullptr && capacity != 0))
    return VORL_ERROR_ARGUMENT;
  *count = 0;
  vorl_index* index = nullptr;
  int status = vorl_index_open(ctx, read_at, opaque, file_size, &index);
  for (uint64_t n = 0; status == VORL_OK && n < index->Count && n < capacity; n++)
    status = vorl_index_block(index, n, &blocks[n]);
  if (status == VORL_OK) *count = static_cast<size_t>(index->Count);
  vorl_index_free(index);
  return status;
}

int vorl_decode_block(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size, uint64_t index,
                      void* dst, size_t capacity, size_t* written) {
  if (ctx == nullptr || read_at == nullptr || written == nullptr || (dst == nullptr && capacity != 0))
    return VORL_ERROR_ARGUMENT;
  *written = 0;
  vorl_index* opened = nullptr;
  int status = vorl_index_open(ctx, read_at, opaque, file_size, &opened);
  if (status == VORL_OK) status = Decode(*ctx, *opened, index, dst, capacity, written);
  vorl_index_free(opened);
  return status;
}

}  // extern "C"
