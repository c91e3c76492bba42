#include "blocks/block_coding.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "blocks/placed_filter.h"
#include "filters/branch_filter.h"
#include "frame/copy_list.h"
#include "frame/verbatim_list.h"
#include "run/coding_run.h"

namespace vorl {

namespace {

constexpr size_t SinkBufferSize = 1 << 16;

// Adds to the count already in the report; nothing here sets it to zero.
void CountCut(void* cuts) { ++*static_cast<uint32_t*>(cuts); }

// The run of one block; null when its memory is refused.
std::unique_ptr<CodingRun> NewRun(BlockCoding& report) {
  std::unique_ptr<CodingRun> r(new (std::nothrow) CodingRun);
  if (r == nullptr) Fail(report.Result, RefusedMemory);
  return r;
}

// What a single stream says of itself, without its leading newline and
// closing full stop, for a message about the block it belongs to.
std::string Inner(const char* message) {
  // For example, a newline followed by "Bad data." becomes "Bad data".
  std::string m = message;
  while (!m.empty() && m.front() == '\n') m.erase(0, 1);
  while (!m.empty() && m.back() == '.') m.pop_back();
  return m;
}

bool Finish(CodingRun& r, bool coded, BlockCoding& report) {
  // Figures are taken on failure too, but Result is touched only then.
  report.Figures = FiguresOf(r);
  if (!coded) report.Result = r.Result;
  return coded;
}

}  // namespace

bool EncodeBlock(const ModelSettings& s, const uint8_t* bytes, uint32_t length, std::vector<uint8_t>& payload,
                 bool (*progress)(void* context), void* context, BlockCoding& report) {
  payload.clear();
  std::unique_ptr<CodingRun> r = NewRun(report);
  if (r == nullptr) return false;
  if (!StartRunAllocator(*r, s, length) || !StartRunModel(*r) ||
      !MakeDataBuffer(*r, length, const_cast<uint8_t*>(bytes)))
    return Finish(*r, false, report);
  std::vector<uint8_t> buffer(SinkBufferSize);
  ByteSink sink;
  VectorSink(sink, payload, buffer.data(), buffer.size());
  AttachEncoder(*r, sink);
  WriteHeader(*r);
  r->TheModel.Tree.PathCut = CountCut;
  r->TheModel.Tree.PathCutContext = &report.PathCuts;
  return Finish(*r, Code(*r, ProgressReporter{progress, context}), report);
}

bool DecodeBlock(const uint8_t* payload, uint64_t payloadLength, uint8_t* out, bool (*progress)(void* context),
                 void* context, BlockCoding& report) {
  std::unique_ptr<CodingRun> r = NewRun(report);
  if (r == nullptr) return false;
  ByteSource packed;
  MemorySource(packed, payload, payloadLength);
  ContainerHeader h;
  if (!ReadHeader(nullptr, 0, packed, &h, report.Result)) {
    report.Result.Status = StatusWrongData;
    return false;
  }
  HeaderCheck check = CheckHeader(h);
  if (check != HeaderCheck::Accepted) {
    Fail(report.Result, StatusWrongData, HeaderMessage(check));
    return false;
  }
  if (!StartRunAllocator(*r, SettingsOf(h), h.OriginalLength) || !MakeDataBuffer(*r, h.OriginalLength, out) ||
      !StartRunModel(*r))
    return Finish(*r, false, report);
  ByteSink restored;
  DiscardingSink(restored);
  AttachDecoder(*r, packed, restored);
  r->TheModel.Tree.PathCut = CountCut;
  r->TheModel.Tree.PathCutContext = &report.PathCuts;
  bool coded = Finish(*r, Code(*r, ProgressReporter{progress, context}), report);
  // Within a block every fault is damaged data, whatever the single stream says.
  const int status = report.Result.Status;
  if (!coded && status != StatusMemoryRefused && status != StatusCancelled) report.Result.Status = StatusWrongData;
  return coded;
}

FrameStatus DecodePayload(const BlockInfo& b, const uint8_t* body, uint8_t* literal, bool (*progress)(void* context),
                          void* context, BlockCoding& report) {
  const BlockRecord& r = b.Record;
  const uint8_t* payload = body + CopyListLength(r);
  if (IsStoredKind(r.Kind)) {
    if (r.LiteralLength != 0) std::memcpy(literal, payload, r.LiteralLength);
    return {};
  }
  // With stretches, the model's bytes go behind the verbatim ones, which
  // are then put in place among them.
  VerbatimLayout v;
  v.StreamBytes = r.PayloadLength;
  if (HasVerbatimStretches(r.Kind)) {
    FrameStatus s = ParseVerbatimLayout(payload, r, b.Place, v);
    if (!s.Ok()) return s;
  }
  if (DecodeBlock(payload + v.ListBytes, v.StreamBytes, literal + v.VerbatimBytes, progress, context, report)) {
    if (!v.Stretches.empty()) SpreadVerbatim(v, payload + v.ListBytes + v.StreamBytes, literal, r.LiteralLength);
    const BranchFilter filter = static_cast<BranchFilter>(r.Filter);
    if (filter != BranchFilter::X86Placed) {
      RevertFilter(filter, literal, r.LiteralLength, 0);
      return {};
    }
    std::vector<CopyEntry> copies;
    FrameStatus s = ParseCopyList(body, r, b.OffsetInStream, b.Place, copies);
    if (s.Ok()) RevertPlacedFilter(filter, literal, r.LiteralLength, copies.data(), copies.size());
    return s;
  }
  const Failure& f = report.Result;
  if (f.Status == StatusMemoryRefused || f.Status == StatusCancelled) {  // no fault of the data
    FrameStatus refused;
    refused.Status = f.Status;
    refused.Message = f.Message;
    return refused;
  }
  return BlockFault(b.Place, "payload does not decode (" + Inner(f.Message) + ")");
}

}  // namespace vorl
