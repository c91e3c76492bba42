#include "driver/stream_model.h"

FrameStatus StreamModelOptions(const PackedFile& f, const StreamInfo& s, std::optional<ContainerHeader>& model) {
  model.reset();
  if (s.Blocks.empty()) return {};
  const BlockInfo& b = s.Blocks.front();
  uint8_t head[ContainerHeaderSize];
  const uint64_t at = b.PackedOffset + BlockRecordSize + uint64_t{b.Record.CopyCount} * CopyEntrySize;
  if (!f.ReadAt(f.Context, at, head, sizeof head)) return ReadFailed(at);
  model = ParseHeader(head);
  return {};
}
