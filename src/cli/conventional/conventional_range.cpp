#include "cli/conventional/conventional_range.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "blocks/block_options.h"
#include "blocks/one_block_decoder.h"
#include "cli/files.h"
#include "frame/copy_list.h"
#include "frame/random_access.h"
#include "frame/records.h"

namespace vorl {

namespace {

// A block that holds part of the range, decoded whole.
struct Covering {
  const StreamInfo* Stream;
  size_t Index;
  uint64_t Skip;    // its bytes before the range
  uint64_t Length;  // its bytes inside the range
  std::vector<uint8_t> Bytes;
  FrameStatus Result;
};

// How many blocks besides itself DecodeOneBlock decodes for block `index`:
// those that hold the parts of its copies' sources lying before it. Read from
// its copy list, which the decoding has checked by then.
uint64_t SourcesOf(const PackedFile& f, const StreamInfo& s, size_t index) {
  const BlockInfo& b = s.Blocks[index];
  if (b.Record.CopyCount == 0) return 0;
  std::vector<uint8_t> list(CopyListLength(b.Record));
  if (!f.ReadAt(f.Context, b.PackedOffset + BlockRecordSize(b.Record.Version), list.data(), list.size())) return 0;
  std::vector<CopyEntry> copies;
  if (!ParseCopyList(list.data(), b.Record, b.OffsetInStream, b.Place, copies).Ok()) return 0;
  std::vector<size_t> sources;
  for (const CopyEntry& c : copies) {
    if (c.Source >= b.OffsetInStream) continue;
    const uint64_t before = std::min(c.Length, b.OffsetInStream - c.Source);
    const size_t last = FindBlock(s, c.Source + before - 1);
    for (size_t j = FindBlock(s, c.Source); j <= last && j < s.Blocks.size(); j++) sources.push_back(j);
  }
  std::sort(sources.begin(), sources.end());
  return static_cast<uint64_t>(std::unique(sources.begin(), sources.end()) - sources.begin());
}

// What one block decoded alone may take: its model, its original bytes, and
// one source block's body and literal bytes at a time.
uint64_t NeedOf(const Covering& c) {
  const StreamHeader& h = c.Stream->Header;
  return BlockNeed(h.MemLimitMb) + c.Stream->Blocks[c.Index].Record.OriginalLength + 2 * uint64_t{h.BlockSize};
}

bool RestoreFromIndex(const ReadSettings& r, const PackedFile& file, FILE* out, const ByteRange& range,
                      const CodingProgress& progress, CodedSizes& sizes, Failure& failure, int* writeError) {
  std::vector<StreamInfo> streams;
  FrameStatus listed = ListStreams(file, streams);
  if (!listed.Ok()) {
    Fail(failure, listed.Status, listed.Message.c_str());
    return false;
  }
  uint64_t total = 0;
  for (const StreamInfo& s : streams) total += s.OriginalLength;
  if (!WithinLength(range, total)) {
    Fail(failure, StatusSettingError, RangePastEnd(range, total).c_str());
    return false;
  }
  sizes.Original = total;
  const uint64_t end = range.ToEnd ? total : range.Offset + range.Length;
  std::vector<Covering> covering;
  for (const StreamInfo& s : streams) {
    for (size_t i = 0; i < s.Blocks.size(); i++) {
      const uint64_t start = s.Blocks[i].Place.OriginalOffset, length = s.Blocks[i].Record.OriginalLength;
      if (start >= end || start + length <= range.Offset) continue;
      const uint64_t skip = range.Offset > start ? range.Offset - start : 0;
      covering.push_back({&s, i, skip, std::min(end, start + length) - start - skip, {}, {}});
    }
  }
  // As many blocks at once as the threads and the budget allow, written in order.
  uint64_t written = 0;
  for (size_t first = 0; first < covering.size();) {
    size_t last = first + 1;
    uint64_t need = NeedOf(covering[first]);
    while (last < covering.size() && last - first < r.Threads && need + NeedOf(covering[last]) <= r.Budget)
      need += NeedOf(covering[last++]);
    for (size_t k = first; k < last; k++)
      covering[k].Bytes.resize(covering[k].Stream->Blocks[covering[k].Index].Record.OriginalLength);
    std::vector<std::thread> threads;
    for (size_t k = first + 1; k < last; k++)
      threads.emplace_back([&file, &r, &c = covering[k]] {
        c.Result = DecodeOneBlock(file, *c.Stream, r.Limit, c.Index, c.Bytes.data());
      });
    Covering& own = covering[first];
    own.Result = DecodeOneBlock(file, *own.Stream, r.Limit, own.Index, own.Bytes.data());
    for (std::thread& t : threads) t.join();
    for (; first < last; first++) {
      Covering& c = covering[first];
      if (!c.Result.Ok()) {
        Fail(failure, c.Result.Status, c.Result.Message.c_str());
        return false;
      }
      const uint64_t sources = SourcesOf(file, *c.Stream, c.Index);
      sizes.Blocks += 1 + sources;
      sizes.SourceBlocks += sources;
      if (c.Length != 0 && std::fwrite(c.Bytes.data() + c.Skip, 1, c.Length, out) != c.Length) {
        *writeError = errno;
        return false;
      }
      std::vector<uint8_t>().swap(c.Bytes);
      written += c.Length;
      if (progress.Report != nullptr) progress.Report(progress.Context, written);
    }
  }
  sizes.Packed = file.Size;
  if (std::fflush(out) != 0) {
    *writeError = errno;
    return false;
  }
  return true;
}

}  // namespace

bool RestoreRange(const ReadSettings& r, const Input& in, FILE* out, const ByteRange& range,
                  const CodingProgress& progress, CodedSizes& sizes, Failure& failure, int* writeError) {
  uint8_t magic[sizeof StreamMagic];
  const uint64_t size = in.Regular ? static_cast<uint64_t>(in.Status.st_size) : 0;
  if (in.Regular && ftello(in.File) == 0 && ReadAtFile(in.File, 0, magic, sizeof magic) &&
      BeginsWithStreamMagic(magic, sizeof magic)) {
    PackedFile file{ReadAtFile, in.File, size};
    return RestoreFromIndex(r, file, out, range, progress, sizes, failure, writeError);
  }
  sizes.FromStart = true;
  return DecodeFileRange(r, in.File, out, range, progress, sizes, failure, writeError);
}

}  // namespace vorl
