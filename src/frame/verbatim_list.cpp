#include "frame/verbatim_list.h"

#include <cstring>
#include <string>

#include "frame/embedded_header.h"
#include "frame/varint.h"

namespace vorl {

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

}  // namespace

std::vector<uint8_t> CodeVerbatimList(const std::vector<VerbatimStretch>& stretches) {
  std::vector<uint8_t> out;
  PutVarint(out, stretches.size());
  uint64_t end = 0;
  for (const VerbatimStretch& s : stretches) {
    PutVarint(out, s.Start - end);
    PutVarint(out, s.Length - 1);
    end = uint64_t{s.Start} + s.Length;
  }
  return out;
}

std::vector<uint8_t> VerbatimPayload(const std::vector<VerbatimStretch>& stretches, const std::vector<uint8_t>& stream,
                                     const std::vector<uint8_t>& verbatim) {
  std::vector<uint8_t> payload = CodeVerbatimList(stretches);
  payload.reserve(payload.size() + stream.size() + verbatim.size());
  payload.insert(payload.end(), stream.begin(), stream.end());
  payload.insert(payload.end(), verbatim.begin(), verbatim.end());
  return payload;
}

uint64_t MaxVerbatimListBytes(uint32_t literalLength) { return 5 + 10 * ((uint64_t{literalLength} + 1) / 2); }

FrameStatus ParseVerbatimLayout(const uint8_t* payload, const BlockRecord& r, const BlockPlace& place,
                                VerbatimLayout& v) {
  v = VerbatimLayout{};
  const uint8_t* p = payload;
  const uint8_t* end = payload + r.PayloadLength;
  const uint64_t literal = r.LiteralLength;
  uint64_t count = 0;
  if (!GetVarint(p, end, count) || count == 0 || count > literal)
    return BlockFault(place, "stretch list has no sound count");
  v.Stretches.reserve(count);
  uint64_t at = 0;  // the end of the stretch before
  for (uint64_t i = 0; i < count; i++) {
    const std::string name = "verbatim stretch " + Str(i);
    uint64_t gap = 0, length = 0;
    if (!GetVarint(p, end, gap) || !GetVarint(p, end, length))
      return BlockFault(place, "stretch list ends or is malformed in " + name);
    if (i > 0 && gap == 0) return BlockFault(place, name + " touches the one before");
    if (gap > literal - at || length >= literal - at - gap)
      return BlockFault(place, name + " passes the block's " + Str(literal) + " literal bytes");
    const uint64_t start = at + gap;
    v.Stretches.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length + 1)});
    at = start + length + 1;
    v.VerbatimBytes += length + 1;
  }
  v.ListBytes = static_cast<uint64_t>(p - payload);
  const uint64_t rest = r.PayloadLength - v.ListBytes;
  if (rest < v.VerbatimBytes)
    return BlockFault(place, "payload cannot hold the " + Str(v.VerbatimBytes) + " verbatim bytes");
  v.StreamBytes = rest - v.VerbatimBytes;
  if (!ModelPayloadFits(v.StreamBytes, literal - v.VerbatimBytes))
    return BlockFault(place, "single stream of " + Str(v.StreamBytes) + " bytes cannot hold " +
                                 Str(literal - v.VerbatimBytes) + " modelled bytes");
  return {};
}

void SplitVerbatim(const std::vector<VerbatimStretch>& stretches, const uint8_t* literal, uint32_t literalLength,
                   std::vector<uint8_t>& modelled, std::vector<uint8_t>& verbatim) {
  modelled.clear();
  verbatim.clear();
  uint32_t at = 0;
  for (const VerbatimStretch& s : stretches) {
    modelled.insert(modelled.end(), literal + at, literal + s.Start);
    verbatim.insert(verbatim.end(), literal + s.Start, literal + s.Start + s.Length);
    at = s.Start + s.Length;
  }
  modelled.insert(modelled.end(), literal + at, literal + literalLength);
}

void SpreadVerbatim(const VerbatimLayout& v, const uint8_t* verbatim, uint8_t* literal, uint32_t literalLength) {
  // Forward: the model's bytes still to place always lie at least the
  // verbatim bytes still to place ahead of where they go, so neither a
  // move nor a stretch writes over bytes not yet read.
  uint64_t to = 0, from = v.VerbatimBytes;
  for (const VerbatimStretch& s : v.Stretches) {
    const uint64_t n = s.Start - to;
    if (n != 0) std::memmove(literal + to, literal + from, n);
    from += n;
    std::memcpy(literal + s.Start, verbatim, s.Length);
    verbatim += s.Length;
    to = uint64_t{s.Start} + s.Length;
  }
  if (literalLength > to) std::memmove(literal + to, literal + from, literalLength - to);
}

}  // namespace vorl
