/*
 * vorl: a context-model compressor.
 *
 * This is the library's whole public face. A context (vorl_ctx) holds the
 * parameters of the runs made with it, the failure of the last run and its
 * statistics; runs on different contexts may go on at once in different
 * threads. No call prints anything or ends the process: every failure is
 * returned as a negative status, with a message kept in the context.
 *
 * The packed bytes depend on the parameters that shape them only (level,
 * model, format, block size, window, filter), never on the threads, the
 * memory budget or the machine: every build of the same design gives the
 * same bytes.
 *
 * The simple calls, in memory:
 *
 *   vorl_ctx* ctx = vorl_create();
 *   vorl_set_param(ctx, VORL_PARAM_LEVEL, 6);             (optional: 6 is the default)
 *   size_t bound = (size_t)vorl_encode_bound_for(ctx, size), packed_size;
 *   void* packed = malloc(bound);
 *   if (vorl_encode(ctx, packed, bound, &packed_size, src, size) != VORL_OK)
 *     fprintf(stderr, "%s\n", vorl_last_message(ctx));
 *
 *   uint64_t original;                                   (what the destination must hold)
 *   vorl_content_size(packed, packed_size, &original);
 *   size_t restored;
 *   int status = vorl_decode(ctx, dst, capacity, &restored, packed, packed_size);
 *   vorl_free(ctx);
 *
 * In pieces, through the caller's buffers: vorl_encode_push and
 * vorl_decode_push; through callbacks: vorl_encode_stream and
 * vorl_decode_stream; one block of a seekable file: vorl_decode_block, or
 * block after block through the file's index, read once: vorl_index_open.
 */
#ifndef VORL_H
#define VORL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the calls of the library: a shared build exports these and nothing
 * else. */
#ifndef VORL_API
#if defined(__GNUC__) && __GNUC__ >= 4
#define VORL_API __attribute__((visibility("default")))
#else
#define VORL_API
#endif
#endif

#define VORL_VERSION_MAJOR 0
#define VORL_VERSION_MINOR 7
#define VORL_VERSION_PATCH 0
#define VORL_VERSION_NUMBER (VORL_VERSION_MAJOR * 10000 + VORL_VERSION_MINOR * 100 + VORL_VERSION_PATCH)

/* The version of the library linked in, as "0.7.0" and as VORL_VERSION_NUMBER
 * would give it. Compare with the macros to see whether header and library agree. */
VORL_API const char* vorl_version_string(void);
VORL_API unsigned vorl_version_number(void);

/* ---- Status ---------------------------------------------------------------
 * 0 is success, every failure negative, one value per cause. */
enum vorl_status {
  VORL_OK = 0,
  VORL_ERROR_SETTING = -1,      /* a parameter out of range */
  VORL_ERROR_IO = -2,           /* a callback failed to read or write; the memory limit is below what set-up takes */
  VORL_ERROR_HEADER = -3,       /* a bad packed header */
  VORL_ERROR_MEMORY = -4,       /* the system refused memory */
  VORL_ERROR_DATA = -10,        /* damaged or truncated packed data */
  VORL_ERROR_DST_SIZE = -20,    /* the destination buffer is too small */
  VORL_ERROR_ARGUMENT = -21,    /* a null pointer or an unknown parameter where one is needed */
  VORL_ERROR_ORDER_LIMIT = -22, /* a block-format stream's orders pass the decoder's order limit */
  VORL_ERROR_CANCELLED = -23    /* the progress callback asked the run to stop */
};

/* A short text for a status, in English; never null. */
VORL_API const char* vorl_error_message(int status);

/* ---- Context and parameters -----------------------------------------------
 * A fresh context has the default parameters. */
typedef struct vorl_ctx vorl_ctx;

/* Makes a context; null when memory is refused. */
VORL_API vorl_ctx* vorl_create(void);

/* Frees a context (null is allowed). */
VORL_API void vorl_free(vorl_ctx* ctx);

typedef enum vorl_param {
  VORL_PARAM_LEVEL = 14,            /* 1 (fast) .. 9 (strong), default 6: the orders and the block size of the
                                       command line's -1 .. -9. A parameter below set by name wins over its
                                       level's value, whatever the order they are set in */
  VORL_PARAM_MAX_ORDER = 1,         /* highest order of a context node, 0..65536; default: the level's (32) */
  VORL_PARAM_MAX_PATH_ORDER = 2,    /* highest order along compressed paths, up to 65536; default: the level's
                                       (256); raised to MAX_ORDER when lower */
  VORL_PARAM_SPARSE_ORDER = 3,      /* span of the fixedly distant contexts, 0 or 2..32 (1 means 0); default 0;
                                       turns path compression off */
  VORL_PARAM_MEMORY_LIMIT_MB = 4,   /* each model's memory limit in MiB, data included, 12..2047 (above 2047
                                       means 2047); default 2047 for the single stream, 32 MiB and 32 bytes per
                                       byte of block for the block format */
  VORL_PARAM_PATH_COMPRESSION = 5,  /* 1 or 0; default: the level's (1) */
  VORL_PARAM_FORMAT = 6,            /* VORL_FORMAT_BLOCKS (default) or VORL_FORMAT_SINGLE_STREAM */
  VORL_PARAM_BLOCK_SIZE = 7,        /* block format: literal bytes per block, 1024..2^31-1; default: the
                                       level's (4 MiB) */
  VORL_PARAM_THREADS = 8,           /* block format: threads, 0 (default) for one per CPU the process may use
                                       (its affinity and its cgroup's CPU quota) */
  VORL_PARAM_MEMORY_BUDGET_MB = 9,  /* block format: memory of all blocks in flight, 0 (default) for a quarter
                                       of the memory the process may hold (physical, or its cgroup's limit) */
  VORL_PARAM_WINDOW_KB = 10,        /* block format: how far back, in KiB, earlier content is found and
                                       copied instead of modelled, 0..2^32-1; 0 turns that stage off;
                                       default 262144 (256 MiB) */
  VORL_PARAM_ORDER_LIMIT = 11,      /* decoding the block format: the highest MaxOrder1 taken, 0..65536;
                                       default 64, the highest any level writes. A stream above it is refused
                                       (VORL_ERROR_ORDER_LIMIT) before any of its blocks is decoded */
  VORL_PARAM_PATH_ORDER_LIMIT = 12, /* the same for MaxOrder2, 0..65536; default 1024. The two bound the time
                                       per restored byte; they cannot bound the time per packed byte, so give
                                       untrusted input a time limit as well */
  VORL_PARAM_CONTENT_SIZE = 13,     /* block format, streaming and push calls: the exact length of each
                                       stream's input, which its header then states; -1 (default) when not
                                       known. An input of another length fails the call (VORL_ERROR_IO).
                                       The one-shot call takes its buffer's size */
  VORL_PARAM_FILTER = 15,           /* block format: the branch filter of each block's literal bytes before its
                                       model, a vorl_filter; default VORL_FILTER_AUTO */
  VORL_PARAM_MIN_MATCH = 16,        /* block format: the shortest repeat of earlier bytes of other blocks, in
                                       bytes, copied instead of modelled, 0 (none) or 16..8192; default 32.
                                       Text repeats are copied from 512 bytes on, as are repeats of bytes of
                                       the same block */
  VORL_PARAM_MIN_RUN = 17           /* block format: the shortest run (a byte, or a pattern of 2, 4 or 8 bytes,
                                       repeated) copied instead of modelled, 0 (none) or 16..8192; default 4096 */
} vorl_param;

/* Branch filters make machine code's call targets absolute before the model
 * sees them, so that calls to one function repeat. AUTO applies to each block
 * the one its content calls for (x86 or AArch64 code; none for text, media,
 * compressed or random bytes). */
enum vorl_filter { VORL_FILTER_AUTO = 0, VORL_FILTER_NONE = 1, VORL_FILTER_X86 = 2, VORL_FILTER_ARM64 = 3 };

/* The two packed formats. The block format (the default) cuts the input into
 * blocks, each coded on its own (in parallel) and checksummed, of any total
 * length. The single stream is one model over the whole input, without
 * checksum, below 2 GiB: the format of the system's own "/" command line.
 * Decoding tells them apart by themselves. */
enum vorl_format { VORL_FORMAT_SINGLE_STREAM = 0, VORL_FORMAT_BLOCKS = 1 };

/* Sets one parameter. The value is checked as the command line checks it:
 * a value it refuses gives VORL_ERROR_SETTING and leaves the parameter as it
 * was; one it corrects is stored corrected. The corrections that depend on
 * several parameters (MAX_PATH_ORDER raised, path compression turned off)
 * are made when a run starts; vorl_get_param shows the value as set. */
VORL_API int vorl_set_param(vorl_ctx* ctx, vorl_param param, int64_t value);

/* Reads one parameter into *value. */
VORL_API int vorl_get_param(const vorl_ctx* ctx, vorl_param param, int64_t* value);

/* Sets every parameter back to its default. */
VORL_API void vorl_reset_params(vorl_ctx* ctx);

/* ---- What a run tells ------------------------------------------------------ */

/* Figures of a run, those of the command line's final report and terse line.
 * A caller sets `size` to sizeof(vorl_stats) before asking; later versions
 * only add fields at the end. */
typedef struct vorl_stats {
  size_t size;
  uint64_t original_bytes; /* bytes coded (or decoded) so far */
  uint64_t packed_bytes;   /* bytes of the packed stream, header included (encoding) */
  uint64_t total_bytes;    /* length of the original (known before decoding from the header) */
  uint32_t max_order;      /* the settings the run used, after corrections */
  uint32_t max_path_order;
  uint32_t sparse_order;
  uint32_t memory_limit_mb;
  int path_compression;
  uint32_t memory_used; /* model memory in bytes, data and fixed arrays included */
  uint32_t suffix_tree_bytes;
  uint32_t sparse_tree_bytes;
  uint32_t other_arrays_bytes;
  uint32_t vainly_allocated_bytes;
  uint32_t nodes; /* suffix-tree nodes, compressed ones included */
  uint32_t compressed_nodes;
  uint32_t deterministic_nodes; /* nodes that ever saw one byte only (without path compression) */
  uint32_t ineffective_nodes;   /* compressed nodes whose path holds one byte */
  uint32_t sparse_nodes;
  uint32_t actual_max_order; /* deepest order reached */
  int memory_limit_reached;  /* the model stopped growing */
  uint32_t elapsed_ms;       /* time spent coding */
  /* The block format's own figures (0 for a single stream). The 32-bit
   * figures above are then summed over the blocks and stop at 2^32 - 1. */
  uint64_t blocks;
  uint32_t threads_ran;  /* the most blocks coded at once */
  uint64_t copied_bytes; /* original bytes restored by copies of earlier content, not modelled */
  uint64_t peak_memory;  /* bytes of the models in flight at their peak, and of the window */
  uint64_t work_ms;      /* the blocks' coding times added up */
  uint64_t slowest_ms;   /* the longest of them */
} vorl_stats;

/* Copies the last run's figures (as far as they have come) into *stats. */
VORL_API int vorl_get_stats(const vorl_ctx* ctx, vorl_stats* stats);

/* The exact message of the last run's failure, as the command line prints
 * it (it may begin with a newline); "" after a success. Never null. */
VORL_API const char* vorl_last_message(const vorl_ctx* ctx);

/* Called every 11957 positions while a run codes (in the block format, a few
 * times a second), with the figures so far. Returning anything but 0 stops
 * the run: the call returns VORL_ERROR_CANCELLED soon after, having freed
 * what the run held. Null turns it off. */
typedef int (*vorl_progress_fn)(void* opaque, const vorl_stats* stats);
VORL_API int vorl_set_progress(vorl_ctx* ctx, vorl_progress_fn fn, void* opaque);

/* Events of the model while it codes. VORL_EVENT_PATH_CUT: a full memory cut
 * a path back to its first byte (the command line marks each with "*"). */
enum vorl_event { VORL_EVENT_PATH_CUT = 1 };
typedef void (*vorl_event_fn)(void* opaque, int event);
VORL_API int vorl_set_event(vorl_ctx* ctx, vorl_event_fn fn, void* opaque);

/* ---- One-shot coding in memory --------------------------------------------- */

/* The largest packed size of an input of `size` bytes in the block format,
 * with any block size (the worst: 1 KiB) and any model, whatever its bytes:
 * the input and the records of its blocks, 80 bytes a block and 284 a stream,
 * since a block that its model would not make smaller is stored as it is.
 * 0 when it passes 2^64. */
VORL_API uint64_t vorl_encode_bound(uint64_t size);

/* The same for the context's parameters as they stand: for its block size,
 * or for the single stream, which stores nothing and may grow by up to 68
 * bytes a byte. vorl_encode with this much room never fails for room. */
VORL_API uint64_t vorl_encode_bound_for(const vorl_ctx* ctx, uint64_t size);

/* Packs src[0..size) into dst[0..capacity) in the format the parameters
 * select; *written receives the packed size. The input must stay unchanged
 * during the call. Returns VORL_OK, or VORL_ERROR_DST_SIZE as soon as the
 * packed bytes would pass `capacity`, *written then receiving
 * vorl_encode_bound_for(ctx, size), a size that suffices. */
VORL_API int vorl_encode(vorl_ctx* ctx, void* dst, size_t capacity, size_t* written, const void* src, size_t size);

/* Restores packed src[0..size) into dst[0..capacity), concatenated streams
 * one after another; *written receives the restored size. VORL_ERROR_DST_SIZE
 * when the content does not fit, before anything is decoded when its size is
 * known (vorl_content_size), *written then receiving that size; when it is
 * not known, as soon as the bytes pass `capacity`, *written then receiving 0.
 * Bytes after the coded stream are VORL_ERROR_DATA; when vorl_content_size
 * fails with it, before anything is decoded unless the whole streams before
 * those bytes fit, which are then restored. */
VORL_API int vorl_decode(vorl_ctx* ctx, void* dst, size_t capacity, size_t* written, const void* src, size_t size);

/* ---- Streaming through callbacks -------------------------------------------
 * A read function fills up to n bytes and returns how many (0 at the end, a
 * negative number for a read error); a write function takes n bytes and
 * returns n (anything else is a write error). The single-stream format holds
 * the whole original in memory while coding: encoding reads its input to the
 * end before it starts. The block format streams: it holds only the blocks in
 * flight. */
typedef ptrdiff_t (*vorl_read_fn)(void* opaque, void* bytes, size_t n);
typedef ptrdiff_t (*vorl_write_fn)(void* opaque, const void* bytes, size_t n);

VORL_API int vorl_encode_stream(vorl_ctx* ctx, vorl_read_fn read, void* in, vorl_write_fn write, void* out);
VORL_API int vorl_decode_stream(vorl_ctx* ctx, vorl_read_fn read, void* in, vorl_write_fn write, void* out);

/* ---- Streaming through buffers of the caller's --------------------------------
 * The caller pushes input and pulls output in pieces of any size, 1 byte
 * included, through buffers it owns: a call consumes what it can of `in`
 * (advancing in->pos) and produces what it can into `out` (advancing
 * out->pos), the block format's threads working behind it meanwhile, and
 * returns as soon as the stream needs more input than `in` holds or more
 * room than `out` has. The bytes are exactly those of the one-shot calls with
 * the same parameters (the header states no original length, as from a pipe).
 * The library's thread calls the progress and event callbacks. */
typedef struct vorl_in_buffer {
  const void* src;
  size_t size; /* bytes at src */
  size_t pos;  /* the first not yet consumed; the call advances it */
} vorl_in_buffer;

typedef struct vorl_out_buffer {
  void* dst;
  size_t size; /* room at dst */
  size_t pos;  /* the first not yet written; the call advances it */
} vorl_out_buffer;

/* Packs the bytes pushed through successive calls, with the parameters as
 * they were at the first call of the stream; `end` is 1 on the call whose
 * `in` holds the last input (and on the calls after it, until the stream is
 * written), else 0. Returns 1 while the stream goes on (call again, with more
 * input or more room), VORL_OK once its last byte is in `out`, or a negative
 * status; either ends the stream, and the next call begins another. */
VORL_API int vorl_encode_push(vorl_ctx* ctx, vorl_out_buffer* out, vorl_in_buffer* in, int end);

/* Restores one packed stream of either format from the bytes pushed: returns
 * 1 while it goes on, VORL_OK once the stream is restored into `out`, with
 * in->pos just past its last byte (concatenated streams: call again from
 * there for the next one), or a negative status. `end` says that no input
 * follows `in`: a stream cut short is then VORL_ERROR_DATA. A single stream
 * must be followed by nothing, which only the end of the input can show. */
VORL_API int vorl_decode_push(vorl_ctx* ctx, vorl_out_buffer* out, vorl_in_buffer* in, int end);

/* Abandons a push stream under way, freeing what it holds; vorl_free and
 * the one-shot calls on the context do as much. */
VORL_API void vorl_push_reset(vorl_ctx* ctx);

/* ---- The blocks of a block-format file, reached without the others -----------
 * A seekable packed file is read through `read_at`, which fills n bytes at
 * `offset` and returns 0, or anything else when it cannot. Concatenated
 * block-format files count their blocks on from one to the next. */
typedef int (*vorl_read_at_fn)(void* opaque, uint64_t offset, void* bytes, size_t n);

typedef struct vorl_block_info {
  size_t size;              /* set by the caller, as for vorl_stats */
  uint32_t stream;          /* which of concatenated streams, from 0 */
  uint64_t index;           /* over the whole file, from 0 */
  uint64_t original_offset; /* of its first byte in the whole original */
  uint64_t original_length;
  uint64_t packed_offset; /* of its record in the file */
  uint64_t packed_length; /* record, copy list and payload */
  uint64_t copied_bytes;  /* of original_length, those that repeat earlier content; the rest is modelled */
} vorl_block_info;

/* Lists the blocks of a block-format file of `file_size` bytes: *count
 * receives their number, and the first `capacity` of them are described in
 * blocks[] (each entry's size set by the caller). Every record and the
 * index are checked; no block is decoded. */
VORL_API int vorl_list_blocks(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size,
                              vorl_block_info* blocks, size_t capacity, size_t* count);

/* Decodes block `index` without the blocks before it into dst[0..capacity)
 * (*written: its original length), checked by its original checksum. Bytes
 * that it copies from earlier blocks are taken from their payloads, which are
 * decoded for it, checked by their packed checksums. VORL_ERROR_DST_SIZE when
 * the block holds more than `capacity`. */
VORL_API int vorl_decode_block(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size, uint64_t index,
                               void* dst, size_t capacity, size_t* written);

/* The two calls above read and check every record of the file at each call.
 * A caller that reads many blocks opens the file's index once instead, and
 * describes and decodes its blocks through it. */
typedef struct vorl_index vorl_index;

/* Reads and checks every record and the index of a block-format file, as
 * vorl_list_blocks does (with its statuses, the message in ctx), and keeps
 * them in a handle, *index (null on failure). read_at and opaque are called
 * through it until vorl_index_free: they must stay valid until then. */
VORL_API int vorl_index_open(vorl_ctx* ctx, vorl_read_at_fn read_at, void* opaque, uint64_t file_size,
                             vorl_index** index);

/* The number of blocks of the file, over all its streams; 0 for null. */
VORL_API uint64_t vorl_index_count(const vorl_index* index);

/* Describes block n into *info (its size set by the caller), as
 * vorl_list_blocks does; VORL_ERROR_ARGUMENT when n is not below the count. */
VORL_API int vorl_index_block(const vorl_index* index, uint64_t n, vorl_block_info* info);

/* Decodes block n as vorl_decode_block does, with the same checks and
 * statuses (VORL_ERROR_ARGUMENT when n is not below the count), reading only
 * the copy list and payload of the block and of the blocks that hold its
 * copies' sources. A handle does not change once open: threads may describe
 * and decode its blocks at once, each with a context of its own (a context
 * serves one call at a time), and read_at is then called from all of them at
 * once, which it must allow (as pread does). */
VORL_API int vorl_index_decode(vorl_ctx* ctx, const vorl_index* index, uint64_t n, void* dst, size_t capacity,
                               size_t* written);

/* Frees a handle (null is allowed), once no call through it is under way. */
VORL_API void vorl_index_free(vorl_index* index);

/* ---- What is inside ---------------------------------------------------------- */

/* A length the packed bytes do not tell. */
#define VORL_CONTENT_SIZE_UNKNOWN UINT64_MAX

/* The settings and length a packed header holds, of either format. `size` as
 * for vorl_stats. The model fields of a block-format header are its first
 * option set's (version 2); a version 1 header states none (0). */
typedef struct vorl_header {
  size_t size;
  uint64_t original_length; /* VORL_CONTENT_SIZE_UNKNOWN when the header does not state it */
  uint32_t max_order;
  uint32_t max_path_order;
  uint32_t sparse_order;
  uint32_t memory_limit_mb;
  int path_compression;
  int format;            /* VORL_FORMAT_SINGLE_STREAM or VORL_FORMAT_BLOCKS */
  uint32_t version;      /* the block format's: 1 or 2; 0 for the single stream */
  uint32_t header_bytes; /* the header's own size */
  uint32_t block_size;   /* the block format's most literal bytes in a block */
  uint64_t window;       /* how far back its copies reach */
  uint32_t option_sets;  /* the model option sets its blocks choose from */
} vorl_header;

/* Reads the header at the start of packed bytes of either format without
 * decoding anything; VORL_ERROR_HEADER when the bytes are too short for it or
 * it is one no decoder accepts (a single stream's orders above 65536
 * included), VORL_ERROR_DATA for a damaged block-format header. */
VORL_API int vorl_read_header(const void* src, size_t size, vorl_header* header);

/* The original length of what packed src[0..size) holds, into *length: the
 * sum over concatenated streams when the bytes hold whole block-format
 * streams; when they end inside a stream (a part of a file), the sum over
 * the whole streams before it and what that stream's header states; a single
 * stream's header's length. VORL_CONTENT_SIZE_UNKNOWN when the header that
 * counts states none (a block-format stream written from a pipe) or is cut.
 * Fails as vorl_read_header does on the first header, and with
 * VORL_ERROR_DATA when bytes after whole block-format streams are damaged or
 * begin no stream (*length then VORL_CONTENT_SIZE_UNKNOWN): no length is the
 * content's then. */
VORL_API int vorl_content_size(const void* src, size_t size, uint64_t* length);

/* The memory a decoder needs for the packed data whose header is `header`,
 * with one block in flight (more blocks at once need more): its model's
 * most, and for the block format the window of restored bytes it keeps when
 * it cannot read its output back. A memory budget of at least this decodes
 * the data. 0 for a header of neither format. */
VORL_API uint64_t vorl_decode_memory(const vorl_header* header);

#ifdef __cplusplus
}
#endif

#endif /* VORL_H */
