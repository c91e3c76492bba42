#include "frame/copy_list.h"

#include <string>

#include "common/byte_order.h"
#include "frame/varint.h"

namespace vorl {

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t Unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

}  // namespace

CopyList CodeCopyList(uint8_t coding, const CopyEntry* copies, size_t count, uint64_t start) {
  CopyList list;
  list.Coding = coding;
  if (coding == CopyCodingFixed) {
    list.Bytes.resize(count * CopyEntrySize);
    uint8_t* p = list.Bytes.data();
    for (size_t i = 0; i < count; i++) {
      PutLe(p, copies[i].Position, 4);
      PutLe(p, copies[i].Length, 8);
      PutLe(p, copies[i].Source, 8);
    }
    return list;
  }
  uint64_t position = 0, copied = 0;
  int64_t distance = 0;
  for (size_t i = 0; i < count; i++) {
    const CopyEntry& c = copies[i];
    const int64_t d = static_cast<int64_t>(start + c.Position + copied - c.Source);
    PutVarint(list.Bytes, c.Position - position);
    PutVarint(list.Bytes, c.Length - 1);
    PutVarint(list.Bytes, Zigzag(d - distance));
    position = c.Position;
    copied += c.Length;
    distance = d;
  }
  return list;
}

FrameStatus ParseCopyList(const uint8_t* in, const BlockRecord& r, uint64_t start, const BlockPlace& place,
                          std::vector<CopyEntry>& copies) {
  copies.resize(r.CopyCount);
  const uint8_t* p = in;
  if (r.CopyCoding == CopyCodingFixed) {
    for (CopyEntry& c : copies) {
      c.Position = static_cast<uint32_t>(GetLe(p, 4));
      c.Length = GetLe(p, 8);
      c.Source = GetLe(p, 8);
    }
    return {};
  }
  const uint8_t* end = in + CopyListLength(r);
  uint64_t position = 0, copied = 0;
  int64_t distance = 0;
  for (size_t i = 0; i < copies.size(); i++) {
    const std::string name = "copy " + Str(i);
    uint64_t step = 0, length = 0, change = 0;
    if (!GetVarint(p, end, step) || !GetVarint(p, end, length) || !GetVarint(p, end, change))
      return BlockFault(place, "copy list ends or is malformed in " + name);
    // Positions stay within 32 bits, lengths within the block's original
    // bytes and distances within 2^62, so that no sum below can wrap.
    if (step > UINT32_MAX - position) return BlockFault(place, name + " stands past 2^32 literal bytes");
    if (length >= r.OriginalLength) return BlockFault(place, name + " is longer than its block");
    const int64_t delta = Unzigzag(change);
    constexpr int64_t Far = int64_t{1} << 62;
    if (delta > Far || delta < -Far || distance + delta < 1 || distance + delta > Far)
      return BlockFault(place, name + " has a distance of " + std::to_string(distance + delta));
    position += step;
    distance += delta;
    const uint64_t destination = start + position + copied;
    if (static_cast<uint64_t>(distance) > destination)
      return BlockFault(place, name + " to stream offset " + Str(destination) + " reaches back " + Str(distance) +
                                   " bytes, before the stream's start");
    copies[i] = {static_cast<uint32_t>(position), length + 1, destination - static_cast<uint64_t>(distance)};
    copied += length + 1;
    if (copied > r.OriginalLength) return BlockFault(place, "copies hold more than the block's original bytes");
  }
  if (p != end) return BlockFault(place, "copy list holds " + Str(end - p) + " bytes after its last copy");
  return {};
}

}  // namespace vorl
