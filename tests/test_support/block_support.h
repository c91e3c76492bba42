// Helpers of the block format's tests: inputs whose repeats are known, the
// block-format encoder and decoder run in memory, and the blocks of a packed
// file as they lie in it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "blocks/block_decoder.h"
#include "blocks/block_encoder.h"
#include "frame/random_access.h"
#include "test_support.h"

namespace vorltest {

using namespace vorl;

using Bytes = std::vector<uint8_t>;

// `n` bytes drawn at random from the first `letters` values from 'a' on, or
// from all 256 byte values: no fragment of them repeats by chance, and a small
// alphabet keeps a low-order model fast on them.
Bytes Novel(size_t n, uint32_t seed, unsigned letters = 256);
Bytes Join(std::initializer_list<Bytes> parts);
Bytes Repeat(const Bytes& piece, size_t times);
Bytes Slice(const Bytes& b, uint64_t offset, uint64_t length);

// Novel stretches of `shortest` to `longest` bytes, each followed by a repeat
// of part of an earlier novel stretch, as long, that starts at most `window`
// back; RepeatedBytes counts the repeats.
struct Repeated {
  Bytes Data;
  uint64_t RepeatedBytes = 0;
};
Repeated WithRepeats(size_t size, uint64_t window, uint64_t shortest, uint64_t longest, uint32_t seed,
                     unsigned letters = 256);

// A block format that codes quickly: a low-order model (four letters are novel
// enough for it), the default memory limit of the block size, a budget of 1 GiB.
BlockOptions FastBlockOptions(uint32_t blockSize, uint64_t window, uint32_t threads = 2);

// A 64 KiB window with fragments small enough to repeat many times in it.
constexpr RepeatOptions SmallFragments{64 * KiB, 256, 1024, 4096};
BlockOptions SmallFragmentOptions(uint32_t blockSize, uint32_t threads = 2);

struct Encoded {
  bool Ok = false;
  Bytes Packed;
  BlockTotals Totals;
  Failure Result;
};
Encoded EncodeInMemory(const Bytes& input, const BlockOptions& o);

struct Decoded {
  bool Ok = false;
  Bytes Original;  // what was written before the run ended
  BlockTotals Totals;
  Failure Result;
};
// Decodes as from a pipe into a pipe, copies served by the window kept in
// memory, or with `readBack` by reading back what was written, as into a file.
Decoded DecodeInMemory(const Bytes& packed, bool readBack = false, uint32_t threads = 2,
                       uint64_t budget = uint64_t{1} << 30);

// A block written by hand: its literal bytes, which become a real payload,
// and its copies, whatever they say.
struct HandBlock {
  Bytes Literal;
  std::vector<CopyEntry> Copies;
  int Set = -1;  // the option set of `h` it names and is coded with; -1: set 0, coded with `model`
};
// A stream of such blocks under `h`, each payload coded with `model` (its
// memory limit taken from `h`; in version 2 the model is the header's one
// option set when `h` states none), or with the block's own set, the copy
// lists in `coding`. A block's
// original checksum is that of its bytes as a decoder restores them, a copy
// whose source does not lie before it counting as zeros, one past the literal
// bytes as if after them.
Bytes HandMadeStream(const StreamHeader& h, const std::vector<HandBlock>& blocks, ModelSettings model,
                     uint8_t coding = CopyCodingFixed);

// Writes a record's own checksum over its first `sizeBefore` bytes again,
// after a deliberate change.
void Reseal(uint8_t* record, size_t sizeBefore);

// A packed file in memory, read at any offset, by the reader and through
// the library (`opaque` a Bytes).
PackedFile FileOf(const Bytes& packed);
int ReadAtBytes(void* opaque, uint64_t offset, void* bytes, size_t n);

// Block `index` of a packed file decoded alone through the library.
struct Alone {
  int Status = 0;
  std::string Message;
  Bytes Original;
};
Alone DecodeAlone(const Bytes& packed, uint64_t index);

// Every block of a packed file: where it lies, its copies and its payload,
// each checked by the reader. Empty (with a test failure) when the file does
// not list.
struct PackedBlock {
  BlockInfo Info;
  uint64_t Window = 0;  // of its stream
  std::vector<CopyEntry> Copies;
  Bytes Payload;
};
std::vector<PackedBlock> PackedBlocks(const Bytes& packed);

// A copy as it stands in the stream: where its bytes go and whence they come.
struct PlacedCopy {
  uint64_t Block;
  uint64_t Destination;  // offsets in the stream's original bytes
  uint64_t Source;
  uint64_t Length;
};
std::vector<PlacedCopy> PlacedCopies(const std::vector<PackedBlock>& blocks);

// The block's literal bytes: its original bytes in `original` (the whole
// stream's) without those its copies restore.
Bytes LiteralBytes(const PackedBlock& b, const Bytes& original);

}  // namespace vorltest
