#include "common/container_header.h"

#include "common/byte_order.h"

namespace vorl {

void SerializeHeader(const ContainerHeader& h, uint8_t out[ContainerHeaderSize]) {
  uint8_t* p = out;
  PutLe(p, h.OriginalLength, 4);
  PutLe(p, h.NoPathCompression, 1);
  PutLe(p, h.MemLimitMb, 2);
  PutLe(p, h.MaxOrder1, 4);
  PutLe(p, h.MaxOrder2, 4);
  PutLe(p, h.sMaxOrder1, 2);
}

ContainerHeader ParseHeader(const uint8_t in[ContainerHeaderSize]) {
  const uint8_t* p = in;
  ContainerHeader h;
  h.OriginalLength = static_cast<uint32_t>(GetLe(p, 4));
  h.NoPathCompression = static_cast<uint8_t>(GetLe(p, 1));
  h.MemLimitMb = static_cast<uint16_t>(GetLe(p, 2));
  h.MaxOrder1 = static_cast<uint32_t>(GetLe(p, 4));
  h.MaxOrder2 = static_cast<uint32_t>(GetLe(p, 4));
  h.sMaxOrder1 = static_cast<uint16_t>(GetLe(p, 2));
  return h;
}

}  // namespace vorl
