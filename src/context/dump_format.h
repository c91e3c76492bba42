// How the dumps show a byte: itself when above 32, the byte 20 otherwise, so
// that blanks and control characters never appear raw.
#pragma once
#include <cstdint>

namespace vorl {

inline int ShownByte(uint8_t c) { return c > 32 ? c : 20; }

constexpr int CompressedChildMarker = 16;  // before the print of a path-compressed child
constexpr int PathEndMarker = 17;          // after the last character of a compressed path

}  // namespace vorl
