// The header of a packed file: 17 bytes, little-endian, no signature or
// checksum; the first byte of the data follows it raw, then the range-coded
// stream.
//
//   offset 0  4 bytes  OriginalLength
//          4  1 byte   NoPathCompression (0 or 1; any non-zero byte reads as on)
//          5  2 bytes  MemLimitMb
//          7  4 bytes  MaxOrder1
//         11  4 bytes  MaxOrder2
//         15  2 bytes  sMaxOrder1
#pragma once
#include <cstdint>

namespace vorl {

constexpr uint32_t ContainerHeaderSize = 17;

struct ContainerHeader {
  uint32_t OriginalLength = 0;
  uint8_t NoPathCompression = 0;
  uint16_t MemLimitMb = 0;
  uint32_t MaxOrder1 = 0;
  uint32_t MaxOrder2 = 0;
  uint16_t sMaxOrder1 = 0;
};

void SerializeHeader(const ContainerHeader& h, uint8_t out[ContainerHeaderSize]);
ContainerHeader ParseHeader(const uint8_t in[ContainerHeaderSize]);

// The longest packed file of `length` bytes, whatever they are. One coded
// position makes at most 255 refusals and then a hit or the uniform code;
// refusal i at resolution r_i keeps r_(i+1) + 1 of r_i + 2 units, and the
// range coder's rounding loses at most one bit more per decision, so a
// position costs at most 24 + 2·255 + 9 = 543 bits, under 68 bytes. The
// coded stream adds its 5 bytes of start and flush.
constexpr uint64_t MaxBytesPerPosition = 68;
constexpr uint64_t MaxPackedSize(uint64_t length) {
  return length < 2 ? ContainerHeaderSize + length : ContainerHeaderSize + 1 + 5 + MaxBytesPerPosition * (length - 1);
}

}  // namespace vorl
