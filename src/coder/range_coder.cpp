#include "coder/range_coder.h"

namespace vorl {

void StartEncoder(RangeEncoder& e) {
  e.Range = 0xFFFFFFFFu;
  e.Low = 0;
  e.Carry = 0;
  e.PendingCount = 0;
  e.Cache = 0;
}

void ShiftLow(RangeEncoder& e) {
  if (e.Low < 0xFF000000u || e.Carry != 0) {
    PutByte(e.Sink, static_cast<uint8_t>(e.Cache + e.Carry));
    e.OutputByteCount += 1;
    for (; e.PendingCount > 0; e.PendingCount--) {
      // With a carry the held 0xFF bytes become 0x00; without one, 0 - 1 wraps to 0xFF.
      PutByte(e.Sink, static_cast<uint8_t>(e.Carry - 1));
      e.OutputByteCount += 1;
    }
    e.Cache = e.Low >> 24;
    e.Carry = 0;
  } else {
    e.PendingCount += 1;
  }
  e.Low <<= 8;
}

void FlushEncoder(RangeEncoder& e) {
  // Five shifts push out Cache and then the four bytes of Low.
  for (int i = 0; i < 5; i++) ShiftLow(e);
}

void StartDecoder(RangeDecoder& d) {
  d.Range = 0xFFFFFFFFu;
  for (int i = 0; i < 5; i++) d.Code = (d.Code << 8) + NextCodedByte(d);
}

}  // namespace vorl
