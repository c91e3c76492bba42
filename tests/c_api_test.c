/* The public interface as a C program sees it: built as C99 against the
 * library alone. Packed sizes and statistics are compared with the reference
 * list beside the repository (the command line's terse lines); the rest runs
 * on generated text. Prints each failed check and exits non-zero if any. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorl.h"

static int failures = 0;

#define CHECK(cond) check((cond), #cond, __FILE__, __LINE__, "")
#define CHECK_AT(cond, where) check((cond), #cond, __FILE__, __LINE__, (where))
#define CHECK_EQ(a, b, where) check_eq((uint64_t)(a), (uint64_t)(b), #a " == " #b, __LINE__, (where))

static int check(int ok, const char* what, const char* file, int line, const char* where) {
  if (!ok) {
    fprintf(stderr, "%s:%d: %s%s%s failed\n", file, line, where, *where ? ": " : "", what);
    failures++;
  }
  return ok;
}

static int check_eq(uint64_t a, uint64_t b, const char* what, int line, const char* where) {
  if (a != b) {
    fprintf(stderr, "%s:%d: %s%s%s failed (%llu, %llu)\n", __FILE__, line, where, *where ? ": " : "", what,
            (unsigned long long)a, (unsigned long long)b);
    failures++;
  }
  return a == b;
}

/* ---- Inputs ---------------------------------------------------------------- */

struct bytes {
  uint8_t* data;
  size_t size;
};

static struct bytes read_file(const char* path) {
  struct bytes b = {NULL, 0};
  FILE* f = fopen(path, "rb");
  if (f == NULL) return b;
  size_t capacity = 1 << 16;
  b.data = malloc(capacity);
  size_t got;
  while (b.data != NULL && (got = fread(b.data + b.size, 1, capacity - b.size, f)) > 0) {
    b.size += got;
    if (b.size == capacity) b.data = realloc(b.data, capacity *= 2);
  }
  fclose(f);
  return b;
}

/* Numbered lines of a few words: text that neither codes trivially nor slowly. */
static struct bytes make_text(size_t size) {
  static const char* words[] = {"abra", "cad", "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog"};
  struct bytes b = {malloc(size + 64), 0};
  for (unsigned line = 0; b.size < size; line++) {
    b.size += (size_t)sprintf((char*)b.data + b.size, "%u:", line * 7919 % 1000);
    for (unsigned w = 0; w < 1 + line % 6 && b.size < size; w++)
      b.size += (size_t)sprintf((char*)b.data + b.size, " %s", words[(line * 31 + w * 7) % 10]);
    b.data[b.size++] = '\n';
  }
  b.size = size;
  return b;
}

/* ---- Coding helpers ---------------------------------------------------------- */

struct setting {
  vorl_param param; /* 0 ends a list */
  int64_t value;
};

static vorl_ctx* context_with(const struct setting* settings) {
  vorl_ctx* ctx = vorl_create();
  for (; ctx != NULL && settings->param != 0; settings++)
    CHECK_EQ(vorl_set_param(ctx, settings->param, settings->value), VORL_OK, "");
  return ctx;
}

/* A context for the single stream, the "/" command line's format. */
static vorl_ctx* single_stream(void) {
  vorl_ctx* ctx = vorl_create();
  CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM), VORL_OK, "");
  return ctx;
}

/* Packs into a buffer of the bound's size; the packed bytes, or none. */
static struct bytes pack(vorl_ctx* ctx, struct bytes in, const char* where) {
  const size_t bound = (size_t)vorl_encode_bound_for(ctx, in.size);
  struct bytes out = {malloc(bound), 0};
  int status = vorl_encode(ctx, out.data, bound, &out.size, in.data, in.size);
  if (!CHECK_EQ(status, VORL_OK, where)) fprintf(stderr, "  %s\n", vorl_last_message(ctx));
  return out;
}

/* Restores packed bytes and compares them with the original. */
static void unpack_and_compare(vorl_ctx* ctx, struct bytes packed, struct bytes original, const char* where) {
  uint8_t* restored = malloc(original.size + 1);
  size_t written = 1;
  CHECK_EQ(vorl_decode(ctx, restored, original.size, &written, packed.data, packed.size), VORL_OK, where);
  CHECK_EQ(written, original.size, where);
  CHECK_AT(memcmp(restored, original.data, original.size) == 0, where);
  free(restored);
}

static void count_event(void* opaque, int event) {
  if (event == VORL_EVENT_PATH_CUT) ++*(unsigned*)opaque;
}

/* ---- Known answers ------------------------------------------------------------- */

/* The figures of one row of the reference list: the packed size and the
 * terse line ("**Vorl5819/o32/do256  memory  ms  packed  ST=..,Nodes=..,fdST=..,
 * fdNodes=..,ActualMO=..  [/m24]"), whose leading stars are the cut paths and
 * whose last field appears when the memory limit was reached. */
struct known_answer {
  unsigned long packed_size, memory, terse_packed, st, nodes, fdst, fdnodes, actual_mo;
  unsigned long max_order, max_path_order, sparse_order;
  int path_compression, limit_reached;
  unsigned stars;
};

static int find_known_answer(const char* shared, const char* input, const char* options, struct known_answer* k) {
  char path[4096], line[16384], head[512];
  snprintf(path, sizeof path, "%s/reference/known-answers.tsv", shared);
  snprintf(head, sizeof head, "%s\t%s\t", input, options);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  int found = 0;
  while (!found && fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, head, strlen(head)) != 0) continue;
    char* p = line + strlen(head);
    memset(k, 0, sizeof *k);
    k->packed_size = strtoul(p, &p, 10);
    p = strchr(p + 1, '\t') + 1; /* past the digest */
    while (*p == '*') k->stars++, p++;
    if (strncmp(p, "Vorl5819/npc/o", 14) == 0) {
      found = sscanf(p + 14, "%lu/so%lu", &k->max_order, &k->sparse_order) == 2;
      k->max_path_order = k->max_order;
    } else {
      k->path_compression = 1;
      found = sscanf(p, "Vorl5819/o%lu/do%lu", &k->max_order, &k->max_path_order) == 2;
    }
    p = strchr(p, '\t');
    found = found && p != NULL &&
            sscanf(p, "\t%lu\t-\t%lu\tST=%lu,Nodes=%lu,fdST=%lu,fdNodes=%lu,ActualMO=%lu", &k->memory, &k->terse_packed,
                   &k->st, &k->nodes, &k->fdst, &k->fdnodes, &k->actual_mo) == 7;
    k->limit_reached = strstr(p, "\t/m") != NULL;
  }
  fclose(f);
  return found;
}

struct corpus_case {
  const char* input;   /* a corpus file */
  const char* options; /* its options in the reference list */
  struct setting settings[3];
};

/* Defaults; a low order; a memory limit that the model fills, cutting paths;
 * fixedly distant contexts, which turn path compression off; a path order
 * below the default. */
static const struct corpus_case corpus_cases[] = {
    {"alice29.txt", "-", {{0, 0}}},
    {"alice29.txt", "/o4", {{VORL_PARAM_MAX_ORDER, 4}, {0, 0}}},
    {"alice29.txt", "/m24", {{VORL_PARAM_MEMORY_LIMIT_MB, 24}, {0, 0}}},
    {"html", "/so8", {{VORL_PARAM_SPARSE_ORDER, 8}, {0, 0}}},
    {"geo.protodata", "/o3 /do8", {{VORL_PARAM_MAX_ORDER, 3}, {VORL_PARAM_MAX_PATH_ORDER, 8}, {0, 0}}},
};

/* Each case packs to the command line's size with the figures of its terse
 * line, announces each cut path, and restores its input with the same context. */
static void test_known_answers(const char* shared) {
  for (size_t i = 0; i < sizeof corpus_cases / sizeof corpus_cases[0]; i++) {
    const struct corpus_case* c = &corpus_cases[i];
    char where[256], path[4096];
    snprintf(where, sizeof where, "%s %s", c->input, c->options);
    snprintf(path, sizeof path, "%s/corpus/%s", shared, c->input);
    struct known_answer k;
    struct bytes in = read_file(path);
    if (!CHECK_AT(in.data != NULL && find_known_answer(shared, c->input, c->options, &k), where)) continue;

    vorl_ctx* ctx = context_with(c->settings);
    CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM), VORL_OK, where);
    unsigned cuts = 0;
    vorl_set_event(ctx, count_event, &cuts);
    struct bytes packed = pack(ctx, in, where);
    CHECK_EQ(packed.size, k.packed_size, where);
    CHECK_AT(packed.size <= vorl_encode_bound_for(ctx, in.size), where);

    vorl_stats s;
    s.size = sizeof s;
    CHECK_EQ(vorl_get_stats(ctx, &s), VORL_OK, where);
    CHECK_EQ(s.size, sizeof s, where);
    CHECK_EQ(s.original_bytes, in.size, where);
    CHECK_EQ(s.total_bytes, in.size, where);
    CHECK_EQ(s.packed_bytes, k.terse_packed, where);
    CHECK_EQ(s.memory_used, k.memory, where);
    CHECK_EQ(s.suffix_tree_bytes, k.st, where);
    CHECK_EQ(s.nodes, k.nodes, where);
    CHECK_EQ(s.sparse_tree_bytes, k.fdst, where);
    CHECK_EQ(s.sparse_nodes, k.fdnodes, where);
    CHECK_EQ(s.actual_max_order, k.actual_mo, where);
    CHECK_EQ(s.max_order, k.max_order, where);
    CHECK_EQ(s.max_path_order, k.max_path_order, where);
    CHECK_EQ(s.sparse_order, k.sparse_order, where);
    CHECK_EQ(s.path_compression, k.path_compression, where);
    CHECK_EQ(s.memory_limit_reached, k.limit_reached, where);
    CHECK_EQ(cuts, k.stars, where);

    vorl_header h;
    h.size = sizeof h;
    CHECK_EQ(vorl_read_header(packed.data, packed.size, &h), VORL_OK, where);
    CHECK_EQ(h.original_length, in.size, where);
    CHECK_EQ(h.max_order, s.max_order, where);
    CHECK_EQ(h.max_path_order, s.max_path_order, where);
    CHECK_EQ(h.sparse_order, s.sparse_order, where);
    CHECK_EQ(h.memory_limit_mb, s.memory_limit_mb, where);
    CHECK_EQ(h.path_compression, s.path_compression, where);

    unpack_and_compare(ctx, packed, in, where);
    CHECK_EQ(vorl_get_stats(ctx, &s), VORL_OK, where);
    CHECK_EQ(s.original_bytes, in.size, where);
    CHECK_EQ(s.nodes, k.nodes, where);
    vorl_free(ctx);
    free(packed.data);
    free(in.data);
  }
}

/* ---- Callbacks ---------------------------------------------------------------- */

struct reader {
  struct bytes from;
  size_t at, most; /* hands over at most `most` bytes a call */
  int fail;        /* a read error instead of the first bytes */
};

static ptrdiff_t read_some(void* opaque, void* bytes, size_t n) {
  struct reader* r = opaque;
  if (r->fail) return -1;
  if (n > r->most) n = r->most;
  if (n > r->from.size - r->at) n = r->from.size - r->at;
  memcpy(bytes, r->from.data + r->at, n);
  r->at += n;
  return (ptrdiff_t)n;
}

struct writer {
  struct bytes to;
  size_t capacity;
  int fail; /* a write error at the first call */
};

static ptrdiff_t write_all(void* opaque, const void* bytes, size_t n) {
  struct writer* w = opaque;
  if (w->fail) return -1;
  if (w->to.size + n > w->capacity) {
    while (w->to.size + n > w->capacity) w->capacity = 2 * w->capacity + 1;
    w->to.data = realloc(w->to.data, w->capacity);
  }
  memcpy(w->to.data + w->to.size, bytes, n);
  w->to.size += n;
  return (ptrdiff_t)n;
}

struct progress {
  unsigned calls;
  uint64_t last;
  int in_order;
};

static int note_progress(void* opaque, const vorl_stats* s) {
  struct progress* p = opaque;
  p->calls++;
  p->in_order = p->in_order && s->original_bytes == p->last + 11957 && s->size == sizeof *s;
  p->last = s->original_bytes;
  return 0;
}

/* Through callbacks that read in odd small pieces, the packed bytes are those
 * of the one-shot call, and they restore the input; progress comes every 11957
 * positions; a failing callback ends the run with -2. */
static void test_callbacks(void) {
  struct bytes text = make_text(60000);
  vorl_ctx* ctx = single_stream();
  struct bytes packed = pack(ctx, text, "one-shot");

  struct progress p = {0, 0, 1};
  vorl_set_progress(ctx, note_progress, &p);
  struct reader r = {text, 0, 1000, 0};
  struct writer w = {{NULL, 0}, 0, 0};
  CHECK_EQ(vorl_encode_stream(ctx, read_some, &r, write_all, &w), VORL_OK, "encode_stream");
  CHECK_AT(w.to.size == packed.size && memcmp(w.to.data, packed.data, packed.size) == 0, "encode_stream");
  CHECK_EQ(p.calls, text.size / 11957, "encode_stream");
  CHECK_AT(p.in_order, "encode_stream");

  struct reader rp = {packed, 0, 777, 0};
  struct writer wt = {{NULL, 0}, 0, 0};
  p.calls = 0, p.last = 0;
  CHECK_EQ(vorl_decode_stream(ctx, read_some, &rp, write_all, &wt), VORL_OK, "decode_stream");
  CHECK_AT(wt.to.size == text.size && memcmp(wt.to.data, text.data, text.size) == 0, "decode_stream");
  CHECK_EQ(p.calls, text.size / 11957, "decode_stream");
  CHECK_AT(p.in_order, "decode_stream");
  vorl_set_progress(ctx, NULL, NULL);

  struct {
    const char* where;
    int decoding, read_fails, write_fails;
    const char* message;
  } failing[] = {
      {"encode, read error", 0, 1, 0, "\nSpecified input file could not be read."},
      {"encode, write error", 0, 0, 1, "\nSpecified output file could not be written."},
      {"decode, write error", 1, 0, 1, "\nSpecified output file could not be written."},
  };
  for (size_t i = 0; i < sizeof failing / sizeof failing[0]; i++) {
    struct reader fr = {failing[i].decoding ? packed : text, 0, 4096, failing[i].read_fails};
    struct writer fw = {{NULL, 0}, 0, failing[i].write_fails};
    int status = failing[i].decoding ? vorl_decode_stream(ctx, read_some, &fr, write_all, &fw)
                                     : vorl_encode_stream(ctx, read_some, &fr, write_all, &fw);
    CHECK_EQ(status, VORL_ERROR_IO, failing[i].where);
    CHECK_AT(strcmp(vorl_last_message(ctx), failing[i].message) == 0, failing[i].where);
    free(fw.to.data);
  }
  vorl_free(ctx);
  free(w.to.data);
  free(wt.to.data);
  free(packed.data);
  free(text.data);
}

/* ---- Failures ------------------------------------------------------------------- */

/* Damaged packed data is -10 with its message, the bytes before the damage
 * restored; the process and the context go on, and the next call succeeds. */
static void test_damaged_input(void) {
  struct bytes text = make_text(30000);
  vorl_ctx* ctx = single_stream();
  struct bytes packed = pack(ctx, text, "damage");
  uint8_t* longer = malloc(packed.size + 1);
  memcpy(longer, packed.data, packed.size);
  longer[packed.size] = 0;
  struct {
    const char* where;
    size_t size;
    const char* message;
  } damaged[] = {
      {"truncated", packed.size / 2, "\nWrong data: packed file is truncated."},
      {"one byte missing", packed.size - 1, "\nWrong data: packed file is truncated."},
      {"one byte more", packed.size + 1, "\nWrong data: packed file goes on after its coded stream."},
  };
  uint8_t* restored = malloc(text.size);
  for (size_t i = 0; i < sizeof damaged / sizeof damaged[0]; i++) {
    const char* where = damaged[i].where;
    size_t written = 0;
    CHECK_EQ(vorl_decode(ctx, restored, text.size, &written, longer, damaged[i].size), VORL_ERROR_DATA, where);
    CHECK_AT(strcmp(vorl_last_message(ctx), damaged[i].message) == 0, where);
    CHECK_AT(written <= text.size && memcmp(restored, text.data, written) == 0, where);
    unpack_and_compare(ctx, packed, text, where);
    CHECK_AT(strcmp(vorl_last_message(ctx), "") == 0, where);
  }
  free(restored);
  free(longer);
  vorl_free(ctx);
  free(packed.data);
  free(text.data);
}

/* A memory limit below the fixed arrays of the model is -2 with its message,
 * on either side: encoding with the limit, and decoding a header that names
 * it. */
static void test_memory_below_static_arrays(void) {
  static const char message[] = "Specified memory limit is too small even for required static arrays.";
  struct bytes text = make_text(1000);
  vorl_ctx* ctx = single_stream();
  struct bytes packed = pack(ctx, text, "memory");
  uint8_t out[2000];
  size_t written;
  CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_MEMORY_LIMIT_MB, 12), VORL_OK, "");
  CHECK_EQ(vorl_encode(ctx, out, sizeof out, &written, text.data, text.size), VORL_ERROR_IO, "encode /m12");
  CHECK_AT(strcmp(vorl_last_message(ctx), message) == 0, "encode /m12");
  packed.data[5] = 12, packed.data[6] = 0; /* the header's memory limit */
  CHECK_EQ(vorl_decode(ctx, out, sizeof out, &written, packed.data, packed.size), VORL_ERROR_IO, "decode /m12");
  CHECK_AT(strcmp(vorl_last_message(ctx), message) == 0, "decode /m12");
  vorl_free(ctx);
  free(packed.data);
  free(text.data);
}

/* Values the command line refuses are refused and leave the parameter as it
 * was; those it corrects are stored corrected. */
static void test_settings(void) {
  static const struct {
    vorl_param param;
    int64_t value;
    int status;
    int64_t stored;
  } rows[] = {
      {VORL_PARAM_MAX_ORDER, -1, VORL_ERROR_SETTING, 32},
      {VORL_PARAM_MAX_ORDER, 65537, VORL_ERROR_SETTING, 32},
      {VORL_PARAM_MAX_ORDER, 0, VORL_OK, 0},
      {VORL_PARAM_MAX_ORDER, 65536, VORL_OK, 65536},
      {VORL_PARAM_MAX_PATH_ORDER, -1, VORL_ERROR_SETTING, 256},
      {VORL_PARAM_MAX_PATH_ORDER, 65537, VORL_ERROR_SETTING, 256},
      {VORL_PARAM_MAX_PATH_ORDER, 65536, VORL_OK, 65536},
      {VORL_PARAM_SPARSE_ORDER, -1, VORL_ERROR_SETTING, 0},
      {VORL_PARAM_SPARSE_ORDER, 33, VORL_ERROR_SETTING, 0},
      {VORL_PARAM_SPARSE_ORDER, 1, VORL_OK, 0},
      {VORL_PARAM_SPARSE_ORDER, 32, VORL_OK, 32},
      {VORL_PARAM_MEMORY_LIMIT_MB, 11, VORL_ERROR_SETTING, 160}, /* the default block's */
      {VORL_PARAM_MEMORY_LIMIT_MB, -12, VORL_ERROR_SETTING, 160},
      {VORL_PARAM_MEMORY_LIMIT_MB, 12, VORL_OK, 12},
      {VORL_PARAM_MEMORY_LIMIT_MB, INT64_C(1) << 40, VORL_OK, 2047},
      {VORL_PARAM_PATH_COMPRESSION, 2, VORL_ERROR_SETTING, 1},
      {VORL_PARAM_PATH_COMPRESSION, -1, VORL_ERROR_SETTING, 1},
      {VORL_PARAM_PATH_COMPRESSION, 0, VORL_OK, 0},
      {VORL_PARAM_FORMAT, 2, VORL_ERROR_SETTING, VORL_FORMAT_BLOCKS},
      {VORL_PARAM_LEVEL, 0, VORL_ERROR_SETTING, 6},
      {VORL_PARAM_LEVEL, 10, VORL_ERROR_SETTING, 6},
      {VORL_PARAM_LEVEL, 9, VORL_OK, 9},
      {VORL_PARAM_BLOCK_SIZE, 1023, VORL_ERROR_SETTING, 4 << 20},
      {VORL_PARAM_BLOCK_SIZE, 1024, VORL_OK, 1024},
      {VORL_PARAM_THREADS, -1, VORL_ERROR_SETTING, 0},
      {VORL_PARAM_MEMORY_BUDGET_MB, INT64_C(1) << 32, VORL_ERROR_SETTING, 0},
      {VORL_PARAM_MEMORY_BUDGET_MB, 100, VORL_OK, 100},
      {VORL_PARAM_WINDOW_KB, -1, VORL_ERROR_SETTING, 262144},
      {VORL_PARAM_WINDOW_KB, INT64_C(1) << 32, VORL_ERROR_SETTING, 262144},
      {VORL_PARAM_WINDOW_KB, 0, VORL_OK, 0},
      {VORL_PARAM_MIN_MATCH, 15, VORL_ERROR_SETTING, 32},
      {VORL_PARAM_MIN_MATCH, 8193, VORL_ERROR_SETTING, 32},
      {VORL_PARAM_MIN_MATCH, 0, VORL_OK, 0},
      {VORL_PARAM_MIN_MATCH, 16, VORL_OK, 16},
      {VORL_PARAM_MIN_RUN, 15, VORL_ERROR_SETTING, 4096},
      {VORL_PARAM_MIN_RUN, 0, VORL_OK, 0},
      {VORL_PARAM_MIN_RUN, 8192, VORL_OK, 8192},
      {(vorl_param)99, 1, VORL_ERROR_ARGUMENT, 0},
  };
  vorl_ctx* ctx = vorl_create();
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    char where[64];
    snprintf(where, sizeof where, "param %d = %lld", (int)rows[i].param, (long long)rows[i].value);
    vorl_reset_params(ctx);
    CHECK_EQ(vorl_set_param(ctx, rows[i].param, rows[i].value), rows[i].status, where);
    int64_t stored = 0;
    if (rows[i].status == VORL_ERROR_ARGUMENT) {
      CHECK_EQ(vorl_get_param(ctx, rows[i].param, &stored), VORL_ERROR_ARGUMENT, where);
    } else {
      CHECK_EQ(vorl_get_param(ctx, rows[i].param, &stored), VORL_OK, where);
      CHECK_EQ(stored, rows[i].stored, where);
    }
  }

  /* Corrections that depend on several settings are made when a run starts:
   * a path order below the node order is raised to it; fixedly distant
   * contexts turn path compression off. */
  static const struct {
    struct setting settings[3];
    uint32_t max_order, max_path_order, sparse_order;
    int path_compression;
  } runs[] = {
      {{{VORL_PARAM_MAX_ORDER, 16}, {VORL_PARAM_MAX_PATH_ORDER, 8}, {0, 0}}, 16, 16, 0, 1},
      {{{VORL_PARAM_SPARSE_ORDER, 4}, {0, 0}}, 32, 32, 4, 0},
      {{{VORL_PARAM_MAX_ORDER, 0}, {0, 0}}, 0, 0, 0, 1},
  };
  const uint8_t text[] = "abracadabra";
  for (size_t i = 0; i < sizeof runs / sizeof runs[0]; i++) {
    vorl_ctx* run = context_with(runs[i].settings);
    uint8_t out[1024];
    size_t written;
    vorl_header h;
    h.size = sizeof h;
    CHECK_EQ(vorl_encode(run, out, sizeof out, &written, text, sizeof text), VORL_OK, "corrections");
    CHECK_EQ(vorl_read_header(out, written, &h), VORL_OK, "corrections");
    CHECK_EQ(h.max_order, runs[i].max_order, "corrections");
    CHECK_EQ(h.max_path_order, runs[i].max_path_order, "corrections");
    CHECK_EQ(h.sparse_order, runs[i].sparse_order, "corrections");
    CHECK_EQ(h.path_compression, runs[i].path_compression, "corrections");
    vorl_free(run);
  }
  vorl_free(ctx);
}

/* A destination too small is reported, for a packed size one byte above the
 * capacity and for a header that promises more than the capacity, with the
 * room that suffices (the bound) or that is needed (the content size); an
 * exact fit is enough. */
static void test_destination_size(void) {
  struct bytes text = make_text(20000);
  vorl_ctx* ctx = vorl_create();
  struct bytes packed = pack(ctx, text, "destination");
  uint8_t* out = malloc(text.size);
  size_t written = 1;
  CHECK_EQ(vorl_encode(ctx, out, packed.size - 1, &written, text.data, text.size), VORL_ERROR_DST_SIZE, "encode");
  CHECK_EQ(written, vorl_encode_bound_for(ctx, text.size), "encode");
  CHECK_EQ(vorl_encode(ctx, out, 0, &written, text.data, text.size), VORL_ERROR_DST_SIZE, "encode into nothing");
  CHECK_EQ(vorl_encode(ctx, out, packed.size, &written, text.data, text.size), VORL_OK, "encode, exact fit");
  CHECK_AT(written == packed.size && memcmp(out, packed.data, packed.size) == 0, "encode, exact fit");
  CHECK_EQ(vorl_decode(ctx, out, text.size - 1, &written, packed.data, packed.size), VORL_ERROR_DST_SIZE, "decode");
  CHECK_EQ(written, text.size, "decode");
  free(out);
  vorl_free(ctx);
  free(packed.data);
  free(text.data);
}

static struct bytes push_all(vorl_ctx* ctx, int decoding, struct bytes in, size_t* at, int kind, int* status);

/* The sizes a caller plans with: the bound, met by random, empty and tiny
 * inputs (random bytes stored, so that they grow by their records only); the
 * content size of both formats, of concatenated streams and of a stream whose
 * length its header does not state; what a header needs to be decoded. */
static void test_sizes(void) {
  struct bytes noise = {malloc(300000), 300000};
  unsigned seed = 1;
  for (size_t i = 0; i < noise.size; i++) noise.data[i] = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 23);
  struct setting blocks[] = {{VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS}, {VORL_PARAM_BLOCK_SIZE, 65536}, {0, 0}};
  vorl_ctx* ctx = context_with(blocks);
  const size_t sizes[] = {0, 1, 2, 1000, noise.size};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
    struct bytes in = {noise.data, sizes[i]};
    size_t bound = (size_t)vorl_encode_bound_for(ctx, in.size);
    CHECK_AT(bound <= vorl_encode_bound(in.size), "bound for the context");
    uint8_t* out = malloc(bound + 1);
    size_t written = 0;
    CHECK_EQ(vorl_encode(ctx, out, bound, &written, in.data, in.size), VORL_OK, "bound");
    CHECK_AT(written <= bound, "bound");
    if (in.size == noise.size) CHECK_AT(written <= in.size + 5 * 80 + 104, "random bytes grow by their records only");
    struct bytes packed = {out, written};
    unpack_and_compare(ctx, packed, in, "bound");
    uint64_t length = 0;
    CHECK_EQ(vorl_content_size(out, written, &length), VORL_OK, "content size");
    CHECK_EQ(length, in.size, "content size");
    free(out);
  }

  struct bytes text = make_text(30000);
  struct bytes a = pack(ctx, text, "content size");
  vorl_header h;
  h.size = sizeof h;
  CHECK_EQ(vorl_read_header(a.data, a.size, &h), VORL_OK, "block-format header");
  CHECK_EQ(h.format, VORL_FORMAT_BLOCKS, "block-format header");
  CHECK_EQ(h.version, 2, "block-format header");
  CHECK_EQ(h.original_length, text.size, "block-format header");
  CHECK_EQ(h.max_order, 32, "block-format header");
  CHECK_EQ(h.block_size, 65536, "block-format header");
  CHECK_EQ(h.option_sets, 1, "block-format header");
  CHECK_AT(vorl_decode_memory(&h) > (24u << 20) && vorl_decode_memory(&h) < (40u << 20), "decode memory, 30 KB");
  /* Concatenated, the whole streams' lengths add up; a part adds what the
   * header of the stream it ends in states, nothing when that header is cut. */
  struct bytes twice = {malloc(2 * a.size), 2 * a.size};
  memcpy(twice.data, a.data, a.size);
  memcpy(twice.data + a.size, a.data, a.size);
  uint64_t length = 0;
  CHECK_EQ(vorl_content_size(twice.data, twice.size, &length), VORL_OK, "concatenated");
  CHECK_EQ(length, 2 * text.size, "concatenated");
  CHECK_EQ(vorl_content_size(twice.data, a.size / 2, &length), VORL_OK, "a part of the first");
  CHECK_EQ(length, text.size, "a part of the first");
  CHECK_EQ(vorl_content_size(twice.data, a.size + a.size / 2, &length), VORL_OK, "a part of the second");
  CHECK_EQ(length, 2 * text.size, "a part of the second");
  CHECK_EQ(vorl_content_size(twice.data, a.size + 10, &length), VORL_OK, "the second's header cut");
  CHECK_EQ(length, VORL_CONTENT_SIZE_UNKNOWN, "the second's header cut");
  /* Pushed without its content size, a stream states none; whole, it tells it. */
  size_t at = 0;
  int status = 99;
  struct bytes pushed = push_all(ctx, 0, text, &at, 2, &status);
  CHECK_EQ(vorl_content_size(pushed.data, 100, &length), VORL_OK, "unknown");
  CHECK_EQ(length, VORL_CONTENT_SIZE_UNKNOWN, "unknown");
  CHECK_EQ(vorl_content_size(pushed.data, pushed.size, &length), VORL_OK, "unknown, whole");
  CHECK_EQ(length, text.size, "unknown, whole");

  struct setting single[] = {{VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM}, {0, 0}};
  vorl_ctx* one = context_with(single);
  struct bytes s = pack(one, text, "single stream");
  CHECK_EQ(vorl_content_size(s.data, s.size, &length), VORL_OK, "single stream");
  CHECK_EQ(length, text.size, "single stream");
  CHECK_EQ(vorl_read_header(s.data, s.size, &h), VORL_OK, "single-stream header");
  CHECK_EQ(h.format, VORL_FORMAT_SINGLE_STREAM, "single-stream header");
  CHECK_EQ(vorl_encode_bound_for(one, 1000), 17 + 1 + 5 + 68 * 999, "single-stream bound");
  vorl_free(one);
  vorl_free(ctx);
  free(noise.data), free(text.data), free(a.data), free(twice.data), free(pushed.data), free(s.data);
}

struct canceller {
  unsigned calls, after;
};

static int cancel_after(void* opaque, const vorl_stats* s) {
  struct canceller* c = opaque;
  (void)s;
  return ++c->calls > c->after;
}

/* A progress callback that asks to stop ends the run with its own status, in
 * both formats and both directions, and the context codes on afterwards. */
static void test_cancel(void) {
  struct bytes text = make_text(400000);
  struct setting blocks[] = {
      {VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS}, {VORL_PARAM_BLOCK_SIZE, 65536}, {VORL_PARAM_THREADS, 2}, {0, 0}};
  struct setting single[] = {{VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM}, {0, 0}};
  const struct setting* formats[] = {blocks, single};
  for (int f = 0; f < 2; f++) {
    vorl_ctx* ctx = context_with(formats[f]);
    struct bytes packed = pack(ctx, text, "cancel");
    struct canceller c = {0, 0};
    vorl_set_progress(ctx, cancel_after, &c);
    size_t capacity = (size_t)vorl_encode_bound_for(ctx, text.size), written = 0;
    uint8_t* out = malloc(capacity);
    CHECK_EQ(vorl_encode(ctx, out, capacity, &written, text.data, text.size), VORL_ERROR_CANCELLED, "cancel encoding");
    CHECK_AT(strcmp(vorl_last_message(ctx), "\nThe run was cancelled.") == 0, "cancel encoding");
    c.calls = 0;
    CHECK_EQ(vorl_decode(ctx, out, text.size, &written, packed.data, packed.size), VORL_ERROR_CANCELLED,
             "cancel decoding");
    vorl_set_progress(ctx, NULL, NULL);
    unpack_and_compare(ctx, packed, text, "after a cancelled run");
    free(out);
    free(packed.data);
    vorl_free(ctx);
  }
  free(text.data);
}

static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

/* The header of packed bytes, without decoding; headers no decoder accepts;
 * a caller's smaller record gets the fields it has room for. */
static void test_read_header(void) {
  struct setting settings[] = {{VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM},
                               {VORL_PARAM_MAX_ORDER, 5},
                               {VORL_PARAM_MEMORY_LIMIT_MB, 100},
                               {0, 0}};
  struct bytes text = make_text(5000);
  vorl_ctx* ctx = context_with(settings);
  struct bytes packed = pack(ctx, text, "header");
  vorl_header h;
  memset(&h, 0xff, sizeof h);
  h.size = sizeof h;
  CHECK_EQ(vorl_read_header(packed.data, 17, &h), VORL_OK, "header");
  CHECK_EQ(h.size, sizeof h, "header");
  CHECK_EQ(h.original_length, text.size, "header");
  CHECK_EQ(h.max_order, 5, "header");
  CHECK_EQ(h.max_path_order, 256, "header");
  CHECK_EQ(h.sparse_order, 0, "header");
  CHECK_EQ(h.memory_limit_mb, 100, "header");
  CHECK_EQ(h.path_compression, 1, "header");

  memset(&h, 0xff, sizeof h);
  h.size = offsetof(vorl_header, max_order);
  CHECK_EQ(vorl_read_header(packed.data, packed.size, &h), VORL_OK, "small record");
  CHECK_EQ(h.original_length, text.size, "small record");
  CHECK_EQ(h.max_order, UINT32_MAX, "small record");

  uint8_t bad[17];
  struct {
    const char* where;
    size_t size;
    unsigned at; /* the field changed, at this offset, to `value` */
    uint32_t value;
    int status;
  } rows[] = {
      {"too short", 16, 0, 0, VORL_ERROR_HEADER},
      {"MaxOrder1 above 65536", 17, 7, 65537, VORL_ERROR_HEADER},
      {"MaxOrder2 below MaxOrder1", 17, 11, 4, VORL_ERROR_HEADER},
  };
  h.size = sizeof h;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    memcpy(bad, packed.data, sizeof bad);
    if (rows[i].at != 0) put32(bad + rows[i].at, rows[i].value);
    CHECK_EQ(vorl_read_header(bad, rows[i].size, &h), rows[i].status, rows[i].where);
  }
  vorl_free(ctx);
  free(packed.data);
  free(text.data);
}

/* The library linked in is the one the header describes, and every status has
 * a text of its own. */
/* The block format in memory: random letters, then the same again, come back
 * whole; the second copy is copied rather than modelled, and the listing
 * reached through read_at finds the blocks the statistics count. */
struct memory_file {
  const uint8_t* data;
  size_t size;
};

static int read_at(void* opaque, uint64_t offset, void* bytes, size_t n) {
  const struct memory_file* f = opaque;
  if (offset > f->size || n > f->size - offset) return 1;
  memcpy(bytes, f->data + offset, n);
  return 0;
}

static void test_block_format(void) {
  const size_t half = 300000;
  struct bytes text = {malloc(2 * half), 2 * half};
  uint32_t seed = 12345;
  for (size_t i = 0; i < half; i++) {
    seed = seed * 1103515245u + 12345u;
    text.data[i] = (uint8_t)('a' + (seed >> 16) % 26);
  }
  memcpy(text.data + half, text.data, half);
  vorl_ctx* ctx = vorl_create();
  CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS), VORL_OK, "");
  CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_BLOCK_SIZE, 65536), VORL_OK, "");
  CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_THREADS, 3), VORL_OK, "");
  CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_WINDOW_KB, 1024), VORL_OK, "");
  size_t capacity = (size_t)vorl_encode_bound(text.size);
  uint8_t* packed = malloc(capacity);
  size_t packedSize = 0;
  CHECK_EQ(vorl_encode(ctx, packed, capacity, &packedSize, text.data, text.size), VORL_OK, vorl_last_message(ctx));
  vorl_stats s;
  s.size = sizeof s;
  CHECK_EQ(vorl_get_stats(ctx, &s), VORL_OK, "");
  CHECK_EQ(s.original_bytes, text.size, "");
  CHECK_EQ(s.packed_bytes, packedSize, "");
  CHECK(s.copied_bytes >= half * 95 / 100 && s.copied_bytes <= half);
  CHECK_EQ(s.blocks, (text.size - s.copied_bytes + 65535) / 65536, "");
  CHECK(s.threads_ran >= 1 && s.threads_ran <= 3);
  CHECK(s.slowest_ms <= s.work_ms);

  uint8_t* restored = malloc(text.size);
  size_t restoredSize = 0;
  vorl_reset_params(ctx);
  CHECK_EQ(vorl_decode(ctx, restored, text.size, &restoredSize, packed, packedSize), VORL_OK, vorl_last_message(ctx));
  CHECK(restoredSize == text.size && memcmp(restored, text.data, text.size) == 0);

  struct memory_file file = {packed, packedSize};
  vorl_block_info blocks[16];
  for (size_t i = 0; i < 16; i++) blocks[i].size = sizeof blocks[i];
  size_t count = 0;
  CHECK_EQ(vorl_list_blocks(ctx, read_at, &file, packedSize, blocks, 16, &count), VORL_OK, vorl_last_message(ctx));
  CHECK_EQ(count, s.blocks, "");
  if (count >= 1 && count <= 16)
    CHECK_EQ(blocks[count - 1].original_offset + blocks[count - 1].original_length, text.size, "");
  free(restored);
  free(packed);
  free(text.data);
  vorl_free(ctx);
}

static void test_version_and_messages(void) {
  char version[32];
  snprintf(version, sizeof version, "%d.%d.%d", VORL_VERSION_MAJOR, VORL_VERSION_MINOR, VORL_VERSION_PATCH);
  CHECK(strcmp(vorl_version_string(), version) == 0);
  CHECK_EQ(vorl_version_number(), VORL_VERSION_NUMBER, "");
  static const int statuses[] = {VORL_OK,
                                 VORL_ERROR_SETTING,
                                 VORL_ERROR_IO,
                                 VORL_ERROR_HEADER,
                                 VORL_ERROR_MEMORY,
                                 VORL_ERROR_DATA,
                                 VORL_ERROR_DST_SIZE,
                                 VORL_ERROR_ARGUMENT,
                                 VORL_ERROR_ORDER_LIMIT,
                                 VORL_ERROR_CANCELLED,
                                 12345};
  for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; i++)
    for (size_t j = 0; j < i; j++) CHECK(strcmp(vorl_error_message(statuses[i]), vorl_error_message(statuses[j])) != 0);
}

/* ---- Push streaming -------------------------------------------------------------- */

/* Piece sizes: all 1, pseudo-random from 1 to 4096, or 1 MiB. */
static size_t next_piece(int kind, unsigned* seed) {
  if (kind == 0) return 1;
  if (kind == 2) return 1 << 20;
  *seed = *seed * 1103515245u + 12345u;
  return 1 + (*seed >> 16) % 4096;
}

/* Pushes `in` from `*at` on through the encoder or the decoder in pieces of
 * `kind`, taking the output in pieces of `kind` too, until the stream ends;
 * `*at` is then where the decoder stopped. Returns the output and the status. */
static struct bytes push_all(vorl_ctx* ctx, int decoding, struct bytes in, size_t* at, int kind, int* status) {
  struct bytes out = {malloc(1), 0};
  size_t capacity = 1;
  unsigned seed = 7;
  vorl_in_buffer src = {in.data, 0, 0};
  for (;;) {
    size_t give = next_piece(kind, &seed);
    src.src = in.data + *at;
    src.size = in.size - *at < give ? in.size - *at : give;
    src.pos = 0;
    size_t room = next_piece(kind, &seed);
    if (out.size + room > capacity) out.data = realloc(out.data, capacity = 2 * (out.size + room));
    vorl_out_buffer dst = {out.data + out.size, room, 0};
    int last = *at + src.size == in.size;
    *status = decoding ? vorl_decode_push(ctx, &dst, &src, last) : vorl_encode_push(ctx, &dst, &src, last);
    *at += src.pos;
    out.size += dst.pos;
    if (*status != 1) return out;
  }
}

static int same_bytes(struct bytes a, struct bytes b) {
  return a.size == b.size && (a.size == 0 || memcmp(a.data, b.data, a.size) == 0);
}

/* Push streams of both formats, in pieces of 1 byte, of random sizes and of
 * 1 MiB, give the one-shot call's bytes (the block format's when told the
 * content size, else the callback call's) and restore them; concatenated
 * streams come back one a call, the bytes after the last left to the caller;
 * a stream abandoned halfway frees what it holds. */
static void test_push(void) {
  struct bytes text = make_text(40000);
  struct setting blocks[] = {{VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS},
                             {VORL_PARAM_BLOCK_SIZE, 8192},
                             {VORL_PARAM_MAX_ORDER, 4},
                             {VORL_PARAM_THREADS, 3},
                             {0, 0}};
  struct setting single[] = {{VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM}, {VORL_PARAM_MAX_ORDER, 4}, {0, 0}};
  const struct setting* formats[] = {blocks, single};
  for (int f = 0; f < 2; f++) {
    vorl_ctx* ctx = context_with(formats[f]);
    struct bytes one_shot = pack(ctx, text, "push: one-shot");
    CHECK_EQ(vorl_set_param(ctx, VORL_PARAM_CONTENT_SIZE, (int64_t)text.size), VORL_OK, "push");
    for (int kind = 0; kind < 3; kind++) {
      char where[64];
      snprintf(where, sizeof where, "push, format %d, pieces %d", f, kind);
      size_t at = 0;
      int status = 99;
      struct bytes packed = push_all(ctx, 0, text, &at, kind, &status);
      CHECK_EQ(status, VORL_OK, where);
      CHECK_AT(same_bytes(packed, one_shot), where);
      at = 0;
      struct bytes restored = push_all(ctx, 1, packed, &at, kind, &status);
      CHECK_EQ(status, VORL_OK, where);
      CHECK_EQ(at, packed.size, where);
      CHECK_AT(same_bytes(restored, text), where);
      free(packed.data);
      free(restored.data);
    }
    free(one_shot.data);
    vorl_free(ctx);
  }

  /* Two block-format streams and a tail that is none: each call restores one
   * stream and stops at its end. Without the content size, the bytes are the
   * callback call's. */
  vorl_ctx* ctx = context_with(blocks);
  size_t at = 0;
  int status = 99;
  struct bytes a = push_all(ctx, 0, text, &at, 1, &status);
  struct bytes half = {text.data, text.size / 2};
  at = 0;
  struct bytes b = push_all(ctx, 0, half, &at, 1, &status);
  struct bytes joined = {malloc(a.size + b.size + 5), 0};
  memcpy(joined.data, a.data, a.size);
  memcpy(joined.data + a.size, b.data, b.size);
  memcpy(joined.data + a.size + b.size, "tail!", 5);
  joined.size = a.size + b.size + 5;
  at = 0;
  struct bytes first = push_all(ctx, 1, joined, &at, 1, &status);
  CHECK_EQ(status, VORL_OK, "push: first stream");
  CHECK_EQ(at, a.size, "push: first stream");
  CHECK_AT(same_bytes(first, text), "push: first stream");
  struct bytes second = push_all(ctx, 1, joined, &at, 2, &status);
  CHECK_EQ(status, VORL_OK, "push: second stream");
  CHECK_EQ(at, a.size + b.size, "push: second stream");
  CHECK_AT(same_bytes(second, half), "push: second stream");
  struct bytes tail = push_all(ctx, 1, joined, &at, 1, &status);
  CHECK_EQ(status, VORL_ERROR_HEADER, "push: the tail, too short for any header");
  CHECK_EQ(tail.size, 0, "push: the tail");

  /* Abandoned halfway, after a part of the input, with output pending. */
  vorl_in_buffer src = {text.data, text.size / 3, 0};
  uint8_t room[16];
  vorl_out_buffer dst = {room, sizeof room, 0};
  CHECK_EQ(vorl_encode_push(ctx, &dst, &src, 0), 1, "push: abandoned");
  vorl_push_reset(ctx);
  vorl_in_buffer packed = {a.data, a.size / 2, 0};
  dst.pos = 0;
  CHECK_EQ(vorl_decode_push(ctx, &dst, &packed, 0), 1, "push: abandoned decoding");
  vorl_free(ctx);
  free(a.data), free(b.data), free(joined.data), free(first.data), free(second.data), free(tail.data), free(text.data);
}

/* ---- What decoding is refused ---------------------------------------------------- */

static int via_decode(vorl_ctx* ctx, struct bytes in) {
  uint8_t out[64];
  size_t written;
  return vorl_decode(ctx, out, sizeof out, &written, in.data, in.size);
}

static int via_decode_stream(vorl_ctx* ctx, struct bytes in) {
  struct reader r = {in, 0, 7, 0};
  struct writer w = {{NULL, 0}, 0, 0};
  int status = vorl_decode_stream(ctx, read_some, &r, write_all, &w);
  free(w.to.data);
  return status;
}

static int via_push(vorl_ctx* ctx, struct bytes in) {
  size_t at = 0;
  int status = 99;
  free(push_all(ctx, 1, in, &at, 1, &status).data);
  return status;
}

static int via_read_header(vorl_ctx* ctx, struct bytes in) {
  vorl_header h;
  h.size = sizeof h;
  (void)ctx;
  return vorl_read_header(in.data, in.size, &h);
}

static int via_content_size(vorl_ctx* ctx, struct bytes in) {
  uint64_t length;
  (void)ctx;
  return vorl_content_size(in.data, in.size, &length);
}

/* Bytes whose single-stream header has orders above 65536 (plain text, which
 * begins no block-format stream; a packed header changed) are a bad header to
 * every call that decodes or inspects them, with the header's message: they
 * are damaged or foreign input, not a parameter of the caller's. */
static void test_foreign_headers(void) {
  static const struct {
    const char* name;
    int (*call)(vorl_ctx*, struct bytes);
    int keeps_message; /* the call has a context */
  } calls[] = {
      {"vorl_decode", via_decode, 1},
      {"vorl_decode_stream", via_decode_stream, 1},
      {"vorl_decode_push", via_push, 1},
      {"vorl_read_header", via_read_header, 0},
      {"vorl_content_size", via_content_size, 0},
  };
  static char plain[] = "plain text, long enough for a header";
  struct bytes text = make_text(3000);
  vorl_ctx* ctx = single_stream();
  struct bytes changed = pack(ctx, text, "foreign headers");
  put32(changed.data + 7, 65537); /* MaxOrder1 */
  const struct bytes inputs[] = {{(uint8_t*)plain, sizeof plain - 1}, changed};
  for (size_t i = 0; i < 2; i++) {
    for (size_t c = 0; c < sizeof calls / sizeof calls[0]; c++) {
      char where[96];
      snprintf(where, sizeof where, "%s, %s", i == 0 ? "plain text" : "MaxOrder1 65537", calls[c].name);
      CHECK_EQ(calls[c].call(ctx, inputs[i]), VORL_ERROR_HEADER, where);
      if (calls[c].keeps_message)
        CHECK_AT(strcmp(vorl_last_message(ctx), "\nBad archive header: MaxOrder is out of bounds.") == 0, where);
    }
  }
  vorl_free(ctx);
  free(changed.data);
  free(text.data);
}

static struct bytes joined(struct bytes a, struct bytes b, const char* tail) {
  struct bytes j = {malloc(a.size + b.size + strlen(tail)), 0};
  memcpy(j.data, a.data, a.size);
  memcpy(j.data + a.size, b.data, b.size);
  memcpy(j.data + a.size + b.size, tail, strlen(tail));
  j.size = a.size + b.size + strlen(tail);
  return j;
}

/* Streams of 1000 and 5000 bytes, then bytes that are not a whole stream.
 * Junk or damage after whole streams gives no length: the one-shot decoder
 * reports damaged data, into the room of the first stream as well (no
 * destination too small), and restores the whole streams when they fit. A
 * part of the second stream counts what its header states. */
static void test_bytes_after_streams(void) {
  struct setting blocks[] = {
      {VORL_PARAM_FORMAT, VORL_FORMAT_BLOCKS}, {VORL_PARAM_BLOCK_SIZE, 1024}, {VORL_PARAM_LEVEL, 1}, {0, 0}};
  vorl_ctx* ctx = context_with(blocks);
  struct bytes text = make_text(6000);
  struct bytes first = pack(ctx, (struct bytes){text.data, 1000}, "first stream");
  struct bytes second = pack(ctx, (struct bytes){text.data + 1000, 5000}, "second stream");
  struct bytes all = joined(first, second, "junk");
  const uint64_t unknown = VORL_CONTENT_SIZE_UNKNOWN;
  const struct {
    const char* where;
    size_t size, changed; /* the bytes taken, and the one changed (0: none) */
    int status;
    uint64_t length;
    int into_first; /* vorl_decode's status into 1000 bytes, */
    size_t written; /* and what it gives */
  } rows[] = {
      {"junk", all.size, 0, VORL_ERROR_DATA, unknown, VORL_ERROR_DATA, 0},
      {"a byte of the second's first record changed", first.size + second.size, first.size + 60, VORL_ERROR_DATA,
       unknown, VORL_ERROR_DATA, 1000},
      {"the second cut in its blocks", first.size + second.size / 2, 0, VORL_OK, 6000, VORL_ERROR_DST_SIZE, 6000},
      {"the second's header cut", first.size + 10, 0, VORL_OK, unknown, VORL_ERROR_DATA, 1000},
  };
  uint8_t* out = malloc(text.size);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    const char* where = rows[i].where;
    struct bytes in = {malloc(rows[i].size), rows[i].size};
    memcpy(in.data, all.data, in.size);
    if (rows[i].changed != 0) in.data[rows[i].changed] ^= 0x40;
    uint64_t length = 0;
    CHECK_EQ(vorl_content_size(in.data, in.size, &length), rows[i].status, where);
    CHECK_EQ(length, rows[i].length, where);
    size_t written = 99;
    CHECK_EQ(vorl_decode(ctx, out, 1000, &written, in.data, in.size), rows[i].into_first, where);
    CHECK_EQ(written, rows[i].written, where);
    if (i == 0)
      CHECK_AT(strstr(vorl_last_message(ctx), ", after the end of a stream, do not begin another stream.") != NULL,
               where);
    CHECK_EQ(vorl_decode(ctx, out, text.size, &written, in.data, in.size), VORL_ERROR_DATA, "all the room");
    CHECK_AT(written >= 1000 && memcmp(out, text.data, written) == 0, where);
    free(in.data);
  }
  free(out);
  vorl_free(ctx);
  free(all.data), free(second.data), free(first.data), free(text.data);
}

/* ---- A block-format file's index -------------------------------------------------- */

/* A packed file whose reads are counted, their offsets kept. */
struct counting_file {
  struct memory_file file;
  unsigned reads;
  uint64_t offsets[16];
};

static int count_read_at(void* opaque, uint64_t offset, void* bytes, size_t n) {
  struct counting_file* c = opaque;
  if (c->reads < sizeof c->offsets / sizeof c->offsets[0]) c->offsets[c->reads] = offset;
  c->reads++;
  return read_at(&c->file, offset, bytes, n);
}

static int failing_read_at(void* opaque, uint64_t offset, void* bytes, size_t n) {
  (void)opaque, (void)offset, (void)bytes, (void)n;
  return 1;
}

/* Random letters in blocks of 4096 literal bytes: 1 MiB of them, 256 blocks
 * (and one or two more where the copies do not reach the repeat's ends), and
 * 16 KiB from block 10 on again after block 31, copied there. */
enum { SOURCE_START = 40960, SOURCE_LENGTH = 16384, REPEAT_AT = 131072 };

struct indexed_file {
  struct bytes original, packed;
};

static struct indexed_file make_indexed_file(void) {
  struct indexed_file f;
  f.original.size = (1 << 20) + SOURCE_LENGTH;
  f.original.data = malloc(f.original.size);
  uint32_t seed = 99;
  for (size_t i = 0; i < f.original.size; i++) {
    seed = seed * 1103515245u + 12345u;
    f.original.data[i] = (uint8_t)('a' + (seed >> 16) % 26);
  }
  memcpy(f.original.data + REPEAT_AT, f.original.data + SOURCE_START, SOURCE_LENGTH);
  struct setting settings[] = {{VORL_PARAM_BLOCK_SIZE, 4096}, {VORL_PARAM_LEVEL, 1}, {0, 0}};
  vorl_ctx* ctx = context_with(settings);
  f.packed = pack(ctx, f.original, "indexed file");
  vorl_free(ctx);
  return f;
}

/* The block whose packed bytes hold `offset`; the count when none does. */
static uint64_t block_at(const vorl_index* index, uint64_t offset) {
  const uint64_t count = vorl_index_count(index);
  for (uint64_t n = 0; n < count; n++) {
    vorl_block_info b;
    b.size = sizeof b;
    vorl_index_block(index, n, &b);
    if (offset >= b.packed_offset && offset - b.packed_offset < b.packed_length) return n;
  }
  return count;
}

/* Once the index is open, decoding a block reads its own bytes once and, for
 * a block with copies, those of each block that holds their sources once,
 * in order: no record is read again, no other block. */
static void test_index_reads(const struct indexed_file* f) {
  struct counting_file file = {{f->packed.data, f->packed.size}, 0, {0}};
  vorl_ctx* ctx = vorl_create();
  vorl_index* index = NULL;
  if (!CHECK_EQ(vorl_index_open(ctx, count_read_at, &file, f->packed.size, &index), VORL_OK, vorl_last_message(ctx)))
    return;
  const uint64_t count = vorl_index_count(index);
  CHECK(count >= 256 && count < 260);
  uint8_t* out = malloc(8 * 4096);
  unsigned with_copies = 0;
  for (uint64_t n = 0; n < count; n++) {
    char where[64];
    snprintf(where, sizeof where, "block %llu", (unsigned long long)n);
    vorl_block_info b;
    b.size = sizeof b;
    CHECK_EQ(vorl_index_block(index, n, &b), VORL_OK, where);
    file.reads = 0;
    size_t written = 0;
    CHECK_EQ(vorl_index_decode(ctx, index, n, out, 8 * 4096, &written), VORL_OK, where);
    CHECK_AT(written == b.original_length && memcmp(out, f->original.data + b.original_offset, written) == 0, where);
    CHECK_AT(file.reads >= 1 && block_at(index, file.offsets[0]) == n, where);
    if (b.copied_bytes == 0) {
      CHECK_EQ(file.reads, 1, where);
      continue;
    }
    with_copies++;
    CHECK_AT(file.reads >= 2 && file.reads <= 1 + SOURCE_LENGTH / 4096 + 1, where);
    uint64_t last = 0;
    for (unsigned r = 1; r < file.reads && r < 16; r++) {
      const uint64_t source = block_at(index, file.offsets[r]);
      vorl_block_info s;
      s.size = sizeof s;
      CHECK_EQ(vorl_index_block(index, source, &s), VORL_OK, where);
      CHECK_AT(s.original_offset < SOURCE_START + SOURCE_LENGTH &&
                   s.original_offset + s.original_length > SOURCE_START && (r == 1 || source > last),
               where);
      last = source;
    }
  }
  CHECK(with_copies >= 1);
  free(out);
  vorl_index_free(index);
  vorl_free(ctx);
}

struct decoded_block {
  int status;
  size_t written;
  char message[256];
};

static struct decoded_block through_index(vorl_ctx* ctx, const vorl_index* index, uint64_t n, uint8_t* out,
                                          size_t capacity) {
  struct decoded_block d;
  d.written = 99;
  d.status = vorl_index_decode(ctx, index, n, out, capacity, &d.written);
  snprintf(d.message, sizeof d.message, "%s", vorl_last_message(ctx));
  return d;
}

static struct decoded_block one_shot(vorl_ctx* ctx, struct memory_file* file, uint64_t n, uint8_t* out,
                                     size_t capacity) {
  struct decoded_block d;
  d.written = 99;
  d.status = vorl_decode_block(ctx, read_at, file, file->size, n, out, capacity, &d.written);
  snprintf(d.message, sizeof d.message, "%s", vorl_last_message(ctx));
  return d;
}

/* Through the index every block is described and decoded as the one-shot
 * calls do it: the same bytes, statuses and messages, a destination too small
 * included; a source block damaged after the index was read fails the blocks
 * that copy from it, as its own decoding; a block number past the count is
 * refused. */
static void test_index_as_one_shot(const struct indexed_file* f) {
  struct bytes damaged = {malloc(f->packed.size), f->packed.size};
  memcpy(damaged.data, f->packed.data, damaged.size);
  struct memory_file file = {f->packed.data, f->packed.size};
  vorl_ctx* ctx = vorl_create();
  vorl_index* index = NULL;
  if (!CHECK_EQ(vorl_index_open(ctx, read_at, &file, file.size, &index), VORL_OK, vorl_last_message(ctx))) return;
  const uint64_t count = vorl_index_count(index);
  vorl_block_info* listed = malloc(count * sizeof *listed);
  for (uint64_t n = 0; n < count; n++) listed[n].size = sizeof listed[n];
  size_t listed_count = 0;
  CHECK_EQ(vorl_list_blocks(ctx, read_at, &file, file.size, listed, count, &listed_count), VORL_OK, "listed");
  CHECK_EQ(listed_count, count, "listed");

  uint8_t *a = malloc(8 * 4096), *b = malloc(8 * 4096);
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      /* The last payload byte of block 11, which holds sources of copies. */
      const vorl_block_info* s = &listed[11];
      damaged.data[s->packed_offset + s->packed_length - 1] ^= 1;
      file.data = damaged.data;
    }
    unsigned failed = 0;
    for (uint64_t n = 0; n < count; n++) {
      char where[64];
      snprintf(where, sizeof where, "%s, block %llu", pass == 0 ? "as written" : "damaged", (unsigned long long)n);
      vorl_block_info info;
      info.size = sizeof info;
      CHECK_EQ(vorl_index_block(index, n, &info), VORL_OK, where);
      CHECK_AT(memcmp(&info, &listed[n], sizeof info) == 0, where);
      const size_t sizes[] = {(size_t)info.original_length, (size_t)info.original_length - 1};
      for (int s = 0; s < 2; s++) {
        struct decoded_block x = through_index(ctx, index, n, a, sizes[s]);
        struct decoded_block y = one_shot(ctx, &file, n, b, sizes[s]);
        CHECK_EQ(x.status, y.status, where);
        CHECK_EQ(x.written, y.written, where);
        CHECK_AT(strcmp(x.message, y.message) == 0, where);
        CHECK_AT(memcmp(a, b, x.written) == 0, where);
        CHECK_EQ(x.status, s == 1 ? VORL_ERROR_DST_SIZE : x.status, where);
        if (s == 0 && pass == 0) CHECK_EQ(x.status, VORL_OK, where);
        if (s == 0 && x.status == VORL_ERROR_DATA) failed++;
      }
    }
    CHECK_EQ(failed >= 2, pass == 1, pass == 0 ? "as written" : "damaged: block 11 and a block that copies from it");
  }

  const uint64_t past[] = {count, UINT64_MAX};
  for (int i = 0; i < 2; i++) {
    vorl_block_info info;
    info.size = sizeof info;
    size_t written = 99;
    CHECK_EQ(vorl_index_block(index, past[i], &info), VORL_ERROR_ARGUMENT, "past the count");
    CHECK_EQ(vorl_index_decode(ctx, index, past[i], a, 8 * 4096, &written), VORL_ERROR_ARGUMENT, "past the count");
    CHECK_AT(written == 0 && strcmp(vorl_last_message(ctx), "There is no block of that index.") == 0, "past the count");
    CHECK_EQ(vorl_decode_block(ctx, read_at, &file, file.size, past[i], a, 8 * 4096, &written), VORL_ERROR_ARGUMENT,
             "past the count, one-shot");
  }
  vorl_index_free(index);
  free(a), free(b), free(listed), free(damaged.data);
  vorl_free(ctx);
}

/* An index is not opened over a file that does not list: a damaged record,
 * a file cut short, one that cannot be read, a single stream; each with the
 * listing's status and message, and no handle. */
static void test_index_refusals(const struct indexed_file* f) {
  struct bytes text = make_text(3000);
  vorl_ctx* ctx = single_stream();
  struct bytes single = pack(ctx, text, "single stream");
  struct bytes record = {malloc(f->packed.size), f->packed.size};
  memcpy(record.data, f->packed.data, record.size);
  {
    struct memory_file file = {f->packed.data, f->packed.size};
    vorl_block_info blocks[4];
    for (int i = 0; i < 4; i++) blocks[i].size = sizeof blocks[i];
    size_t count = 0;
    CHECK_EQ(vorl_list_blocks(ctx, read_at, &file, file.size, blocks, 4, &count), VORL_OK, "refusals");
    record.data[blocks[3].packed_offset + 12] ^= 1; /* in block 3's record */
  }
  const struct {
    const char* where;
    struct bytes bytes;
    size_t size;
    vorl_read_at_fn read;
    int status;
  } rows[] = {
      {"a record's byte changed", record, record.size, read_at, VORL_ERROR_DATA},
      {"cut by a byte", f->packed, f->packed.size - 1, read_at, VORL_ERROR_DATA},
      {"read_at failing", f->packed, f->packed.size, failing_read_at, VORL_ERROR_IO},
      {"a single stream", single, single.size, read_at, VORL_ERROR_DATA},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    const char* where = rows[i].where;
    struct memory_file file = {rows[i].bytes.data, rows[i].size};
    vorl_index* index = (vorl_index*)&file; /* any non-null value, which a refusal clears */
    CHECK_EQ(vorl_index_open(ctx, rows[i].read, &file, file.size, &index), rows[i].status, where);
    CHECK_AT(index == NULL, where);
    char message[256];
    snprintf(message, sizeof message, "%s", vorl_last_message(ctx));
    size_t count = 0;
    CHECK_EQ(vorl_list_blocks(ctx, rows[i].read, &file, file.size, NULL, 0, &count), rows[i].status, where);
    CHECK_AT(message[0] != '\0' && strcmp(message, vorl_last_message(ctx)) == 0, where);
  }
  vorl_index* index = NULL;
  CHECK_EQ(vorl_index_open(ctx, NULL, NULL, 0, &index), VORL_ERROR_ARGUMENT, "no read_at");
  CHECK_EQ(vorl_index_count(NULL), 0, "no index");
  vorl_index_free(NULL);
  free(record.data), free(single.data), free(text.data);
  vorl_free(ctx);
}

int main(void) {
  test_version_and_messages();
  test_push();
  test_sizes();
  test_cancel();
  test_settings();
  test_read_header();
  test_destination_size();
  test_memory_below_static_arrays();
  test_damaged_input();
  test_callbacks();
  test_block_format();
  test_foreign_headers();
  test_bytes_after_streams();
  struct indexed_file indexed = make_indexed_file();
  test_index_reads(&indexed);
  test_index_as_one_shot(&indexed);
  test_index_refusals(&indexed);
  free(indexed.original.data), free(indexed.packed.data);
  const char* shared = VORL_SHARED_DIR;
  char probe[4096];
  snprintf(probe, sizeof probe, "%s/reference/known-answers.tsv", shared);
  FILE* f = fopen(probe, "r");
  if (f != NULL) {
    fclose(f);
    test_known_answers(shared);
  } else {
    printf("known answers skipped: %s is not present\n", shared);
  }
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
