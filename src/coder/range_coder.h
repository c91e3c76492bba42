// Carry-propagating range coder with a 32-bit lower bound. Each decision is an
// interval [cum, cum + freq) out of total (1 <= total <= TOP); the interval is
// renormalised byte by byte whenever Range falls below TOP. Bounds are always
// formed as (cum * Range) / total in 64 bits: multiplying first is part of the
// format, since cum * (Range / total) gives a different stream.
//
// The encoder holds back one byte (Cache) and a run of 0xFF bytes
// (PendingCount) that a later carry may still turn into Cache + 1 and zeros.
// The decoder reads exactly the bytes the encoder wrote, the first of which is
// always 0x00.
#pragma once
#include <cassert>
#include <cstdint>

#include "common/byte_io.h"

namespace vorl {

constexpr uint32_t TOP = 1u << 24;

// The low 32 bits of ⌊n/d⌋. When the quotient fits in 32 bits (always so on a
// well-formed stream) one 64-by-32-bit division gives it.
inline uint32_t DivideTo32(uint64_t n, uint32_t d) {
#if defined(__x86_64__)
  uint32_t hi = static_cast<uint32_t>(n >> 32), lo = static_cast<uint32_t>(n);
  if (hi < d) {
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    return q;
  }
#endif
  return static_cast<uint32_t>(n / d);
}

inline uint32_t MulDiv(uint32_t a, uint32_t b, uint32_t d) { return DivideTo32(uint64_t{a} * b, d); }

// The bounds of [cum, cum + freq) scaled to a range: a decision at either end
// of the total needs only one division.
inline uint32_t LowerBound(uint32_t cum, uint32_t range, uint32_t total) {
  return cum == 0 ? 0 : MulDiv(cum, range, total);
}
inline uint32_t UpperBound(uint32_t end, uint32_t range, uint32_t total) {
  return end == total ? range : MulDiv(end, range, total);
}

struct RangeEncoder {
  uint32_t Low = 0;
  uint32_t Range = 0xFFFFFFFFu;
  uint32_t Carry = 0;  // 0 or 1
  uint32_t Cache = 0;
  uint32_t PendingCount = 0;
  uint32_t OutputByteCount = 0;  // every byte written to the packed file, header included
  ByteSink Sink;
};

struct RangeDecoder {
  uint32_t Range = 0xFFFFFFFFu;
  uint32_t Code = 0;
  ByteSource Source;  // its PastEnd tells that a read found the end of the packed file
};

void StartEncoder(RangeEncoder& e);
void ShiftLow(RangeEncoder& e);
void FlushEncoder(RangeEncoder& e);

inline void Encode(RangeEncoder& e, uint32_t cum, uint32_t freq, uint32_t total) {
  assert(freq != 0 && uint64_t{cum} + freq <= total && total <= TOP);
  uint32_t r1 = LowerBound(cum, e.Range, total);
  uint32_t r2 = UpperBound(cum + freq, e.Range, total);
  uint32_t low = e.Low + r1;
  if (low < e.Low) e.Carry += 1;
  e.Low = low;
  e.Range = r2 - r1;
  while (e.Range < TOP) {
    e.Range <<= 8;
    ShiftLow(e);
  }
}

void StartDecoder(RangeDecoder& d);

// The next byte of the coded stream; past its end -1 takes its place and the
// source's PastEnd is set, for the caller to stop at.
inline uint32_t NextCodedByte(RangeDecoder& d) { return static_cast<uint32_t>(GetByte(d.Source)); }

inline uint32_t DecodeTarget(const RangeDecoder& d, uint32_t total) {
  return DivideTo32(uint64_t{d.Code + 1} * total - 1, d.Range);
}

inline void DecodeUpdate(RangeDecoder& d, uint32_t cum, uint32_t freq, uint32_t total) {
  assert(freq != 0 && uint64_t{cum} + freq <= total && total <= TOP);
  uint32_t r1 = LowerBound(cum, d.Range, total);
  uint32_t r2 = UpperBound(cum + freq, d.Range, total);
  d.Code -= r1;
  d.Range = r2 - r1;
  while (d.Range < TOP) {
    d.Code = (d.Code << 8) + NextCodedByte(d);
    d.Range <<= 8;
  }
}

}  // namespace vorl
