#include "cli/stream_model.h"

#include <algorithm>

namespace vorl {

FrameStatus StreamModelOptions(const PackedFile& f, const StreamInfo& s, std::vector<ContainerHeader>& models) {
  models.clear();
  const StreamHeader& h = s.Header;
  for (const OptionSet& o : h.OptionSets) {
    ContainerHeader m;
    m.MaxOrder1 = o.MaxOrder1;
    m.MaxOrder2 = o.MaxOrder2;
    m.sMaxOrder1 = o.sMaxOrder1;
    m.NoPathCompression = o.NoPathCompression ? 1 : 0;
    m.MemLimitMb = h.MemLimitMb;
    models.push_back(m);
  }
  if (!models.empty()) return {};
  auto modelled =
      std::find_if(s.Blocks.begin(), s.Blocks.end(), [](const BlockInfo& b) { return !IsStoredKind(b.Record.Kind); });
  if (modelled == s.Blocks.end()) return {};
  const BlockInfo& b = *modelled;
  uint8_t head[ContainerHeaderSize];
  const uint64_t at = b.PackedOffset + BlockRecordSize(b.Record.Version) + CopyListLength(b.Record);
  if (!f.ReadAt(f.Context, at, head, sizeof head)) return ReadFailed(at);
  models.push_back(ParseHeader(head));
  return {};
}

}  // namespace vorl
