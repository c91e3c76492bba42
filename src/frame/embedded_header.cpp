// The one place where the block format reads the single stream's header.
#include "frame/embedded_header.h"

#include <string>

#include "common/container_header.h"
#include "frame/verbatim_list.h"

namespace vorl {

namespace {

constexpr uint64_t RawByteSize = 1;
constexpr uint64_t MinCodedStreamSize = 5;  // the range coder's flush alone

}  // namespace

// With the 17-byte header this gives 17 for no literal bytes, 18 for one and 23 for two or more.
uint64_t MinPayloadLength(uint32_t literalLength) {
  uint64_t n = ContainerHeaderSize;
  if (literalLength >= 1) n += RawByteSize;
  if (literalLength >= 2) n += MinCodedStreamSize;
  return n;
}

bool ModelPayloadFits(uint64_t payloadLength, uint64_t literalLength) {
  const uint64_t least = MinPayloadLength(literalLength);
  if (literalLength < 2) return payloadLength == least;
  return payloadLength >= least && payloadLength <= MaxPackedSize(literalLength);
}

FrameStatus CheckPayloadLength(const BlockRecord& r, const BlockPlace& place) {
  if (IsStoredKind(r.Kind)) {
    if (r.PayloadLength == r.LiteralLength) return {};
    return BlockFault(place, "stored payload length " + std::to_string(r.PayloadLength) + " differs from its " +
                                 std::to_string(r.LiteralLength) + " literal bytes");
  }
  // With stretches the list and the single stream share the payload with
  // the verbatim bytes, which the list counts (verbatim_list.h); the single
  // stream of the others is never longer than one of them all would be.
  const bool fits = HasVerbatimStretches(r.Kind)
                        ? r.PayloadLength > MinPayloadLength(0) + 2 &&
                              r.PayloadLength <= MaxPackedSize(r.LiteralLength) + MaxVerbatimListBytes(r.LiteralLength)
                        : ModelPayloadFits(r.PayloadLength, r.LiteralLength);
  if (fits) return {};
  return BlockFault(place, "payload length " + std::to_string(r.PayloadLength) + " cannot hold " +
                               std::to_string(r.LiteralLength) + " literal bytes");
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

FrameStatus CheckEmbeddedHeader(const uint8_t* payload, uint64_t modelled, const BlockRecord& r, const StreamHeader& h,
                                const OrderLimit& limit, const BlockPlace& place) {
  ContainerHeader embedded = ParseHeader(payload);
  if (embedded.OriginalLength != modelled)
    return BlockFault(place, "payload header gives length " + std::to_string(embedded.OriginalLength) +
                                 ", the block models " + std::to_string(modelled) + " literal bytes");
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
