// Buffered bytes into and out of a run. The coder puts and gets one byte at a
// time through an inline test of a buffer pointer, as stdio's unlocked calls
// do; only when a buffer is full or empty does it call the owner's function,
// which moves the bytes to or from wherever they live (a file, memory, a
// caller's callback). No call per byte goes through a pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vorl {

struct ByteSink {
  uint8_t* Buffer = nullptr;  // where the buffered bytes start
  uint8_t* Next = nullptr;    // where the next byte goes
  uint8_t* End = nullptr;     // the end of the buffer
  // Writes out Buffer..Next and makes room; `final` when no byte follows.
  // Returns false when the bytes cannot be written (or, for a fixed piece of
  // memory, when more room is asked for than it has).
  bool (*Drain)(ByteSink& s, bool final) = nullptr;
  void* Context = nullptr;
  uint64_t Written = 0;  // bytes drained so far
  bool Failed = false;   // a drain failed: the bytes from then on go nowhere
  uint8_t Spill[64];     // where they go
};

// Drains a full buffer; after a failure the sink takes bytes into Spill and drops them.
void MakeRoom(ByteSink& s);

inline void PutByte(ByteSink& s, uint8_t b) {
  if (s.Next == s.End) MakeRoom(s);
  *s.Next++ = b;
}

void PutBytes(ByteSink& s, const uint8_t* bytes, size_t n);

// Bytes put so far, drained or not.
inline uint64_t BytesPut(const ByteSink& s) { return s.Failed ? s.Written : s.Written + (s.Next - s.Buffer); }

// Drains what is left; false if anything failed to be written.
bool FinishSink(ByteSink& s);

struct ByteSource {
  const uint8_t* Next = nullptr;  // the next byte
  const uint8_t* End = nullptr;   // the end of the bytes at hand
  // Makes Next..End the following bytes; false at the end of the input or on a
  // read error (then Failed is set as well).
  bool (*Refill)(ByteSource& s) = nullptr;
  void* Context = nullptr;
  uint8_t* Buffer = nullptr;  // where a file or callback source reads into
  size_t Capacity = 0;
  uint64_t Taken = 0;  // bytes handed over by earlier refills, those at hand excluded
  // The bytes the reader still wants when it asks for a refill; 0 when it
  // reads byte by byte. A callback source reads no more than that, so that a
  // reader taking exact parts (a block-format stream) never takes bytes that
  // follow its stream from the caller.
  size_t Wanted = 0;
  bool PastEnd = false;  // a read found no byte left
  bool Failed = false;   // the input could not be read
};

// The next byte after an empty buffer, or -1 (setting PastEnd) when there is none.
int RefillAndGet(ByteSource& s);

inline int GetByte(ByteSource& s) { return s.Next != s.End ? *s.Next++ : RefillAndGet(s); }

// Reads up to n bytes; returns how many.
size_t GetBytes(ByteSource& s, uint8_t* bytes, size_t n);

// Bytes read so far.
inline uint64_t BytesGot(const ByteSource& s) { return s.Taken - (s.End - s.Next); }

// Sinks and sources over the usual places. The buffer of a file or callback
// sink is `buffer`, which must outlive it; a memory sink writes straight into
// its piece of memory, and a memory source reads straight from it.
void FileSink(ByteSink& s, FILE* f, uint8_t* buffer, size_t size);
void MemorySink(ByteSink& s, uint8_t* memory, size_t capacity);
// Appends to `into`, which must outlive the sink.
void VectorSink(ByteSink& s, std::vector<uint8_t>& into, uint8_t* buffer, size_t size);
// Takes every byte and keeps none: for a decoder whose bytes are in place already.
void DiscardingSink(ByteSink& s);
void FileSource(ByteSource& s, FILE* f, uint8_t* buffer, size_t size);
void MemorySource(ByteSource& s, const uint8_t* memory, size_t size);

// A caller's function writing n bytes (returning how many it took: fewer is a
// failure) or reading up to n bytes (returning how many it gave, 0 at the end,
// or a negative number for a read error).
using WriteFunction = ptrdiff_t (*)(void* context, const void* bytes, size_t n);
using ReadFunction = ptrdiff_t (*)(void* context, void* bytes, size_t n);
struct CallbackSinkState {
  WriteFunction Write;
  void* Context;
};
struct CallbackSourceState {
  ReadFunction Read;
  void* Context;
};
void CallbackSink(ByteSink& s, CallbackSinkState& state, uint8_t* buffer, size_t size);
void CallbackSource(ByteSource& s, CallbackSourceState& state, uint8_t* buffer, size_t size);

}  // namespace vorl
