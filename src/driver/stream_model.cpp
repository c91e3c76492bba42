#include "driver/stream_model.h"

#include <algorithm>

FrameStatus StreamModelOptions(const PackedFile& f, const StreamInfo& s, std::optional<ContainerHeader>& model) {
  model.reset();
  const StreamHeader& h = s.Header;
  if (!h.OptionSets.empty()) {
    const OptionSet& o = h.OptionSets.front();
    ContainerHeader m;
    m.MaxOrder1 = o.MaxOrder1;
    m.MaxOrder2 = o.MaxOrder2;
    m.sMaxOrder1 = o.sMaxOrder1;
    m.NoPathCompression = o.NoPathCompression ? 1 : 0;
    m.MemLimitMb = h.MemLimitMb;
    model = m;
    return {};
  }
  auto modelled =
      std::find_if(s.Blocks.begin(), s.Blocks.end(), [](const BlockInfo& b) { return !IsStoredKind(b.Record.Kind); });
  if (modelled == s.Blocks.end()) return {};
  const BlockInfo& b = *modelled;
  uint8_t head[ContainerHeaderSize];
  const uint64_t at = b.PackedOffset + BlockRecordSize(b.Record.Version) + CopyListLength(b.Record);
  if (!f.ReadAt(f.Context, at, head, sizeof head)) return ReadFailed(at);
  model = ParseHeader(head);
  return {};
}
