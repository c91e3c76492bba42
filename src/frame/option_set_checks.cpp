#include "frame/option_set_checks.h"

#include <algorithm>
#include <string>

#include "coder/model.h"

namespace vorl {

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

}  // namespace

FrameStatus CheckModelHolds(const OptionSet& o, uint32_t memLimitMb, uint32_t literal, const BlockPlace& place) {
  const uint64_t setUp = ModelSetUpBytes(o.MaxOrder1, o.MaxOrder2, o.sMaxOrder1, !o.NoPathCompression, literal);
  if (setUp < uint64_t{memLimitMb} << 20) return {};
  return BlockFault(
      place, "its " + Str(literal) + " literal bytes do not fit a model's memory limit of " + Str(memLimitMb) + " MiB");
}

FrameStatus CheckOrderLimit(const OptionSet& o, const OrderLimit& limit, uint32_t stream) {
  if (o.MaxOrder1 <= limit.MaxOrder1 && o.MaxOrder2 <= limit.MaxOrder2) return {};
  FrameStatus s;
  s.Status = OrderLimitStatus;
  s.Message = "\nStream " + Str(stream) + " has orders " + Str(o.MaxOrder1) + "/" + Str(o.MaxOrder2) +
              ", above the decoder's limit of " + Str(limit.MaxOrder1) + "/" + Str(limit.MaxOrder2) + "; " +
              limit.Option + Str(std::max(o.MaxOrder1, limit.MaxOrder1)) + "," +
              Str(std::max(o.MaxOrder2, limit.MaxOrder2)) + " decodes it.";
  s.Part = FramePart::StreamHeader;
  s.Stream = stream;
  return s;
}

OptionSet OptionSetOf(const StreamHeader& h, const BlockRecord& r) { return h.OptionSets[r.OptionSetIndex]; }

}  // namespace vorl
