// One coding run of the single-stream format: its allocator, table families,
// model, data buffer and coder, owned together. Nothing here is shared with
// another run, so any number of runs may live in one process and run in
// different threads, each giving exactly the bytes it gives alone.
//
// A run goes through its steps in the order the format's two directions
// take them; each step that can fail records the first failure in Result and
// returns false, and the caller stops there.
#pragma once
#include <cstdint>
#include <memory>

#include "alloc/block_allocator.h"
#include "coder/coding_loop.h"
#include "coder/interpolation_table.h"
#include "coder/model.h"
#include "coder/symbol_coding.h"
#include "common/byte_io.h"
#include "common/container_header.h"
#include "common/data_buffer.h"
#include "common/status.h"
#include "run/model_settings.h"

namespace vorl {

struct CodingRun {
  ModelSettings Settings;
  BlockAllocator Alloc;
  std::unique_ptr<TableFamilies> Tables;
  DataBuffer Data;
  Model TheModel;
  ByteCoder Coder;
  Failure Result;

  CodingRun();
  CodingRun(const CodingRun&) = delete;
  CodingRun& operator=(const CodingRun&) = delete;
};

// Starts the allocator with the settings' memory limit; the settings must be
// normalised (encoding) or checked (decoding). Then, once the data buffer is
// made or before, the model. The table families are ready from the first.
// With the data's `length` known beforehand, the model's address space is
// reserved for what a model over that many bytes can take, when that is
// less than its limit.
bool StartRunAllocator(CodingRun& r, const ModelSettings& s, uint64_t length = UINT64_MAX);
bool StartRunModel(CodingRun& r);

// The data buffer of `length` bytes, allocated, or `memory` (at least `length`
// bytes of the caller's, which must outlive the run) used in place; either way
// it is charged as the one block the model's accounting expects. Encoding only
// reads the buffer, so it may be the caller's input itself.
bool MakeDataBuffer(CodingRun& r, uint32_t length, uint8_t* memory);

// The data buffer for encoding, filled from a source read to its end.
bool ReadInputToEnd(CodingRun& r, ByteSource& in);

// The coded data's side of the run: the packed bytes go to `packed`
// (encoding), or come from `packed` and the restored bytes go to `restored`
// (decoding). The sinks and sources are copied into the coder.
void AttachEncoder(CodingRun& r, const ByteSink& packed);
void AttachDecoder(CodingRun& r, const ByteSource& packed, const ByteSink& restored);

// Writes the header into the encoder's sink and counts it.
void WriteHeader(CodingRun& r);

// Runs the coding loop. Whatever the outcome, the packed or restored bytes
// made so far are drained to their sink. A decoding that completes also
// checks that the packed data ends with its coded stream.
bool Code(CodingRun& r, const ProgressReporter& progress);

// The one road to a single stream, in two steps each way, with the caller's
// own work between them (a command line reads its input and creates its
// output there). Each returns false with the run's Result set.
//
// Encoding: the allocator and the model for normalised settings (`length`,
// when known, sizes the reservation); then, once the data buffer holds the
// input (MakeDataBuffer, ReadInputToEnd), the header and the coding into
// `packed`.
bool StartEncoding(CodingRun& r, const ModelSettings& s, uint64_t length = UINT64_MAX);
bool EncodeInto(CodingRun& r, const ByteSink& packed, const ProgressReporter& progress);
// Decoding: the allocator, the data buffer (`memory`, at least the header's
// length, or one of the run's own) and the model for a header that passed
// CheckHeader; then the coding from `packed` into `restored`.
bool StartDecoding(CodingRun& r, const ContainerHeader& h, uint8_t* memory);
bool DecodeFrom(CodingRun& r, const ByteSource& packed, const ByteSink& restored, const ProgressReporter& progress);

// Reads a header from a source, whose first `prefixSize` bytes were read
// already into `prefix`; false (bad header) when the source ends first.
bool ReadHeader(const uint8_t* prefix, size_t prefixSize, ByteSource& in, ContainerHeader* h, Failure& f);

// The message of a packed file that ends before its coded stream.
constexpr const char* TruncatedMessage = "\nWrong data: packed file is truncated.";

}  // namespace vorl
