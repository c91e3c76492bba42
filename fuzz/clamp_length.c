/* AFL++ custom post-processor: keeps the OriginalLength field of a mutated
 * packed file small. A damaged file that declares millions of bytes under a
 * valid model decodes garbage for as long as the length says, which is slow
 * but correct; clamping it lets the fuzzer spend its time on the decoder's
 * logic instead of reporting such runs as hangs. The header's other fields
 * are left to the mutations. Files whose length fails fast (memory check)
 * are covered by the damage tests.
 *
 * The cost of a position grows with the number of active contexts, up to
 * MaxOrder2 + 1 of them (a run of one byte reaches that many), so a run can
 * cost length x min(length, MaxOrder2 + 1) slot updates, as much when
 * encoding the same bytes. The length is kept under a budget of such updates
 * so that a deep MaxOrder2 does not turn every garbage run into a timeout.
 *
 * A block-format file begins with an 8-byte magic whose first four bytes, as
 * a length, are beyond any clamp: such a file passes unchanged, so that it
 * reaches the block decoder. Its blocks need no clamp: each payload's length
 * is bound by its record, and a payload reaches a model only once its packed
 * checksum matches. A file whose magic a mutation damaged is a single stream
 * to the decoder, and is clamped as one.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifndef VORL_FUZZ_MAX_LENGTH
#define VORL_FUZZ_MAX_LENGTH 0x8000u
#endif
#ifndef VORL_FUZZ_SLOT_BUDGET
#define VORL_FUZZ_SLOT_BUDGET (1u << 25)
#endif
#define VORL_FUZZ_MIN_CAP 5792u /* the square root of the budget */

static const uint8_t BlockMagic[8] = {0xAB, 0x76, 0x62, 0xDF, 0x0D, 0x0A, 0x1A, 0x0A};

static uint32_t Field(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

typedef struct {
  uint8_t *buffer;
  size_t capacity;
} ClampState;

void *afl_custom_init(void *afl, unsigned int seed) {
  (void)afl;
  (void)seed;
  return calloc(1, sizeof(ClampState));
}

size_t afl_custom_post_process(void *data, uint8_t *in, size_t size, uint8_t **out) {
  ClampState *s = (ClampState *)data;
  *out = in;
  if (size < 4) return size;
  if (size >= sizeof BlockMagic && memcmp(in, BlockMagic, sizeof BlockMagic) == 0) return size;
  uint32_t length = Field(in);
  uint32_t cap = VORL_FUZZ_MAX_LENGTH;
  if (size >= 15) {
    uint64_t slots = (uint64_t)Field(in + 11) + 1;
    if (slots * cap > VORL_FUZZ_SLOT_BUDGET) {
      cap = (uint32_t)(VORL_FUZZ_SLOT_BUDGET / slots);
      if (cap < VORL_FUZZ_MIN_CAP) cap = VORL_FUZZ_MIN_CAP;
    }
  }
  if (length <= cap) return size;
  if (s->capacity < size) {
    uint8_t *grown = (uint8_t *)realloc(s->buffer, size);
    if (grown == NULL) return size;
    s->buffer = grown;
    s->capacity = size;
  }
  memcpy(s->buffer, in, size);
  length %= cap + 1u;
  for (int i = 0; i < 4; i++) s->buffer[i] = (uint8_t)(length >> (8 * i));
  *out = s->buffer;
  return size;
}

void afl_custom_deinit(void *data) {
  ClampState *s = (ClampState *)data;
  free(s->buffer);
  free(s);
}
