#include "common/container_header.h"

namespace {

void Put(uint8_t*& p, uint32_t v, int width) {
  for (int i = 0; i < width; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get(const uint8_t*& p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; i++) v |= uint32_t{*p++} << (8 * i);
  return v;
}

}  // namespace

void SerializeHeader(const ContainerHeader& h, uint8_t out[ContainerHeaderSize]) {
  uint8_t* p = out;
  Put(p, h.OriginalLength, 4);
  Put(p, h.NoPathCompression, 1);
  Put(p, h.MemLimitMb, 2);
  Put(p, h.MaxOrder1, 4);
  Put(p, h.MaxOrder2, 4);
  Put(p, h.sMaxOrder1, 2);
}

ContainerHeader ParseHeader(const uint8_t in[ContainerHeaderSize]) {
  const uint8_t* p = in;
  ContainerHeader h;
  h.OriginalLength = Get(p, 4);
  h.NoPathCompression = static_cast<uint8_t>(Get(p, 1));
  h.MemLimitMb = static_cast<uint16_t>(Get(p, 2));
  h.MaxOrder1 = Get(p, 4);
  h.MaxOrder2 = Get(p, 4);
  h.sMaxOrder1 = static_cast<uint16_t>(Get(p, 2));
  return h;
}
