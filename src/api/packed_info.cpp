// What packed bytes hold, told without decoding them: their header and the
// memory a decoder of them needs (the length of their content is
// content_size.cpp's); and the most an input's packed bytes can take.
#include <algorithm>

#include "api/handle.h"
#include "coder/model.h"
#include "common/container_header.h"
#include "frame/records.h"
#include "run/model_settings.h"

using namespace vorl;

namespace {

int ReadSingleStreamHeader(const uint8_t* src, size_t size, vorl_header& out) {
  if (size < ContainerHeaderSize) return VORL_ERROR_HEADER;
  ContainerHeader h = ParseHeader(src);
  HeaderCheck check = CheckHeader(h);
  if (check != HeaderCheck::Accepted) return ApiHeaderStatus(check);
  out.original_length = h.OriginalLength;
  out.max_order = h.MaxOrder1;
  out.max_path_order = h.MaxOrder2;
  out.sparse_order = h.sMaxOrder1;
  out.memory_limit_mb = h.MemLimitMb;
  out.path_compression = h.NoPathCompression != 0 ? 0 : 1;
  out.format = VORL_FORMAT_SINGLE_STREAM;
  out.header_bytes = ContainerHeaderSize;
  return VORL_OK;
}

int ReadStreamHeader(const uint8_t* src, size_t size, vorl_header& out) {
  size_t headerSize = 0;
  if (size < StreamHeadSize) return VORL_ERROR_HEADER;
  FrameStatus s = StreamHeaderSizeOf(src, 0, &headerSize);
  if (!s.Ok()) return s.Status;
  if (size < headerSize) return VORL_ERROR_HEADER;
  StreamHeader h;
  s = ParseStreamHeader(src, headerSize, 0, h);
  if (!s.Ok()) return s.Status;
  out.original_length = h.OriginalLength;
  if (!h.OptionSets.empty()) {
    const OptionSet& o = h.OptionSets.front();
    out.max_order = o.MaxOrder1;
    out.max_path_order = o.MaxOrder2;
    out.sparse_order = o.sMaxOrder1;
    out.path_compression = o.NoPathCompression ? 0 : 1;
  }
  out.memory_limit_mb = h.MemLimitMb;
  out.format = VORL_FORMAT_BLOCKS;
  out.version = h.Version;
  out.header_bytes = static_cast<uint32_t>(headerSize);
  out.block_size = h.BlockSize;
  out.window = h.Window;
  out.option_sets = static_cast<uint32_t>(h.OptionSets.size());
  return VORL_OK;
}

int ReadAnyHeader(const void* src, size_t size, vorl_header& out) {
  out = vorl_header{};
  out.size = sizeof out;
  out.original_length = VORL_CONTENT_SIZE_UNKNOWN;
  const auto* bytes = static_cast<const uint8_t*>(src);
  return BeginsWithStreamMagic(bytes, size) ? ReadStreamHeader(bytes, size, out)
                                            : ReadSingleStreamHeader(bytes, size, out);
}

// The block format for `size` bytes in blocks of `blockSize`: per block its
// record and index entry, per stream its largest header, end record and
// footer. A block's payload is no longer than its literal bytes (a stored
// block otherwise), and its copies cost less than what they restore.
uint64_t BlockFormatBound(uint64_t size, uint64_t blockSize) {
  const unsigned __int128 blocks = (size + blockSize - 1) / blockSize;
  const unsigned __int128 bound = StreamHeaderSizeFor(MaxOptionSets) + EndRecordSize(0) + FooterSize +
                                  blocks * (MaxBlockRecordSize + IndexEntrySize) + size;
  return bound > UINT64_MAX ? 0 : static_cast<uint64_t>(bound);
}

}  // namespace

extern "C" {

int vorl_read_header(const void* src, size_t size, vorl_header* header) {
  if (src == nullptr || header == nullptr) return VORL_ERROR_ARGUMENT;
  vorl_header out;
  int status = ReadAnyHeader(src, size, out);
  return status != VORL_OK ? status : CopyOut(out, header);
}

uint64_t vorl_decode_memory(const vorl_header* header) {
  if (header == nullptr) return 0;
  const vorl_header& h = *header;
  const uint64_t length = h.original_length;
  if (h.format == VORL_FORMAT_SINGLE_STREAM)
    return ModelMemoryBound(h.max_order, h.max_path_order, h.sparse_order, h.path_compression != 0, h.memory_limit_mb,
                            length);
  if (h.format != VORL_FORMAT_BLOCKS) return 0;
  const uint64_t limit = uint64_t{h.memory_limit_mb} << 20;
  const uint64_t model = h.version == FormatVersion1
                             ? limit
                             : ModelMemoryBound(h.max_order, h.max_path_order, h.sparse_order, h.path_compression != 0,
                                                h.memory_limit_mb, std::min<uint64_t>(h.block_size, length));
  return model + std::min(h.window, length);
}

uint64_t vorl_encode_bound(uint64_t size) { return BlockFormatBound(size, MinBlockSize); }

uint64_t vorl_encode_bound_for(const vorl_ctx* ctx, uint64_t size) {
  if (ctx == nullptr) return vorl_encode_bound(size);
  if (ctx->Format == VORL_FORMAT_BLOCKS) return BlockFormatBound(size, ContextBlockSize(*ctx));
  return size >= uint64_t{1} << 32 ? 0 : MaxPackedSize(size);
}

}  // extern "C"
