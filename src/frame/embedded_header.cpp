// The one place where the block format reads the single stream's header.
#include "frame/embedded_header.h"

#include <string>

#include "common/container_header.h"

namespace vorl {

namespace {

constexpr uint64_t RawByteSize = 1;
constexpr uint64_t MinCodedStreamSize = 5;  // the range coder's flush alone

}  // namespace

uint64_t MinPayloadLength(uint32_t literalLength) {
  uint64_t n = ContainerHeaderSize;
  if (literalLength >= 1) n += RawByteSize;
  if (literalLength >= 2) n += MinCodedStreamSize;
  return n;
}

FrameStatus CheckPayloadLength(const BlockRecord& r, const BlockPlace& place) {
  if (IsStoredKind(r.Kind)) {
    if (r.PayloadLength == r.LiteralLength) return {};
    return BlockFault(place, "stored payload length " + std::to_string(r.PayloadLength) + " differs from its " +
                                 std::to_string(r.LiteralLength) + " literal bytes");
  }
  uint64_t least = MinPayloadLength(r.LiteralLength);
  bool exact = r.LiteralLength < 2;
  if (r.PayloadLength < least || (exact && r.PayloadLength != least) ||
      r.PayloadLength > MaxPackedSize(r.LiteralLength))
    return BlockFault(place, "payload length " + std::to_string(r.PayloadLength) + " cannot hold " +
                                 std::to_string(r.LiteralLength) + " literal bytes");
  return {};
}

OptionSet OptionSetOfPayload(const uint8_t* payload) {
  ContainerHeader embedded = ParseHeader(payload);
  OptionSet o;
  o.MaxOrder1 = embedded.MaxOrder1;
  o.MaxOrder2 = embedded.MaxOrder2;
  o.sMaxOrder1 = embedded.sMaxOrder1;
  o.NoPathCompression = embedded.NoPathCompression != 0;
  return o;
}

FrameStatus CheckEmbeddedHeader(const uint8_t* payload, const BlockRecord& r, const StreamHeader& h,
                                const OrderLimit& limit, const BlockPlace& place) {
  ContainerHeader embedded = ParseHeader(payload);
  if (embedded.OriginalLength != r.LiteralLength)
    return BlockFault(place, "payload header gives length " + std::to_string(embedded.OriginalLength) +
                                 ", the block holds " + std::to_string(r.LiteralLength) + " literal bytes");
  if (embedded.MemLimitMb != h.MemLimitMb)
    return BlockFault(place, "payload header gives MemLimitMb " + std::to_string(embedded.MemLimitMb) +
                                 ", the stream " + std::to_string(h.MemLimitMb));
  const OptionSet given = OptionSetOfPayload(payload);
  if (h.Version == FormatVersion1) {
    FrameStatus s = CheckOrderLimit(given, limit, place.Stream);
    return s.Ok() ? CheckModelHolds(given, h.MemLimitMb, r.LiteralLength, place) : s;
  }
  if (!(given == OptionSetOf(h, r)))
    return BlockFault(place, "payload header's model options differ from option set " +
                                 std::to_string(r.OptionSetIndex) + " of the stream");
  return {};
}

}  // namespace vorl
