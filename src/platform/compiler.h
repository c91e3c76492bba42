// Every compiler and processor knob of the tree, in one place: inlining,
// prefetching, branch weights, checked formats, bit counts and the SSE2 paths.
// Built with VORL_NO_INTRINSICS defined, the code takes its plain paths
// everywhere; the packed bytes are the same either way, since the SSE2 paths
// round exactly as the plain ones do.
#pragma once
#include <cstdint>

#if defined(__GNUC__)
#define VORL_NOINLINE __attribute__((noinline))
#define VORL_PRINTF_FORMAT(formatArg, firstArg) __attribute__((format(printf, formatArg, firstArg)))
#else
#define VORL_NOINLINE
#define VORL_PRINTF_FORMAT(formatArg, firstArg)
#endif

#if defined(__GNUC__) && !defined(VORL_NO_INTRINSICS)
#define VORL_PREFETCH(address) __builtin_prefetch(address)
#else
#define VORL_PREFETCH(address) ((void)(address))
#endif

// The SSE2 paths: 1 where the processor has them and the build wants them.
#if defined(__SSE2__) && !defined(VORL_NO_INTRINSICS)
#define VORL_SSE2 1
#include <emmintrin.h>
#else
#define VORL_SSE2 0
#endif

namespace vorl {

// The number of zero bits below the lowest set bit of x, which is not 0.
inline uint32_t CountTrailingZeros(uint32_t x) {
#if defined(__GNUC__) && !defined(VORL_NO_INTRINSICS)
  return static_cast<uint32_t>(__builtin_ctz(x));
#else
  uint32_t n = 0;
  while ((x & 1) == 0) {
    x >>= 1;
    n++;
  }
  return n;
#endif
}

}  // namespace vorl
