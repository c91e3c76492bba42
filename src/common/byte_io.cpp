#include "common/byte_io.h"

#include <cstring>

namespace vorl {

void MakeRoom(ByteSink& s) {
  if (!s.Failed) {
    if (s.Drain(s, false)) return;
    s.Failed = true;
    s.Buffer = s.Spill;
    s.End = s.Spill + sizeof s.Spill;
  }
  s.Next = s.Buffer;
}

void PutBytes(ByteSink& s, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (s.Next == s.End) MakeRoom(s);
    size_t room = static_cast<size_t>(s.End - s.Next);
    size_t piece = n < room ? n : room;
    std::memcpy(s.Next, bytes, piece);
    s.Next += piece;
    bytes += piece;
    n -= piece;
  }
}

bool FinishSink(ByteSink& s) {
  if (!s.Failed && !s.Drain(s, true)) s.Failed = true;
  return !s.Failed;
}

int RefillAndGet(ByteSource& s) {
  s.Wanted = 0;
  if (s.PastEnd || !s.Refill(s)) {
    s.PastEnd = true;
    s.Next = s.End;
    return -1;
  }
  return *s.Next++;
}

size_t GetBytes(ByteSource& s, uint8_t* bytes, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (s.Next == s.End) {
      s.Wanted = n - got;
      if (s.PastEnd || !s.Refill(s)) {
        s.PastEnd = true;
        break;
      }
    }
    size_t have = static_cast<size_t>(s.End - s.Next);
    size_t piece = n - got < have ? n - got : have;
    std::memcpy(bytes + got, s.Next, piece);
    s.Next += piece;
    got += piece;
  }
  return got;
}

namespace {

// Bytes from Buffer to Next, counted as written once `write` took them all.
template <typename Write>
bool DrainBuffer(ByteSink& s, Write write) {
  size_t n = static_cast<size_t>(s.Next - s.Buffer);
  if (n != 0 && !write(s.Buffer, n)) return false;
  s.Written += n;
  s.Next = s.Buffer;
  return true;
}

bool DrainFile(ByteSink& s, bool final) {
  FILE* f = static_cast<FILE*>(s.Context);
  if (!DrainBuffer(s, [f](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, f) == n; })) return false;
  return !final || std::fflush(f) == 0;
}

bool DrainMemory(ByteSink& s, bool final) {
  if (!final) return false;  // the memory is full and another byte is coming
  s.Written += static_cast<uint64_t>(s.Next - s.Buffer);
  s.Buffer = s.Next;
  return true;
}

bool DrainCallback(ByteSink& s, bool) {
  auto* state = static_cast<CallbackSinkState*>(s.Context);
  return DrainBuffer(s, [state](const uint8_t* p, size_t n) {
    return state->Write(state->Context, p, n) == static_cast<ptrdiff_t>(n);
  });
}

// A refill hands over the bytes at hand (Taken counts them) and reads the next ones.
bool RefillFrom(ByteSource& s, ptrdiff_t got) {
  if (got < 0) s.Failed = true;
  if (got <= 0) return false;
  s.Next = s.Buffer;
  s.End = s.Buffer + got;
  s.Taken += static_cast<uint64_t>(got);
  return true;
}

bool RefillFile(ByteSource& s) {
  FILE* f = static_cast<FILE*>(s.Context);
  size_t got = std::fread(s.Buffer, 1, s.Capacity, f);
  return RefillFrom(s, got == 0 && std::ferror(f) ? -1 : static_cast<ptrdiff_t>(got));
}

bool RefillCallback(ByteSource& s) {
  auto* state = static_cast<CallbackSourceState*>(s.Context);
  const size_t n = s.Wanted != 0 && s.Wanted < s.Capacity ? s.Wanted : s.Capacity;
  return RefillFrom(s, state->Read(state->Context, s.Buffer, n));
}

bool RefillNothing(ByteSource&) { return false; }

bool DrainIntoVector(ByteSink& s, bool) {
  auto* into = static_cast<std::vector<uint8_t>*>(s.Context);
  return DrainBuffer(s, [into](const uint8_t* p, size_t n) {
    into->insert(into->end(), p, p + n);
    return true;
  });
}

bool DrainNowhere(ByteSink& s, bool) {
  return DrainBuffer(s, [](const uint8_t*, size_t) { return true; });
}

}  // namespace

void FileSink(ByteSink& s, FILE* f, uint8_t* buffer, size_t size) {
  s = ByteSink{};
  s.Buffer = s.Next = buffer;
  s.End = buffer + size;
  s.Drain = DrainFile;
  s.Context = f;
}

void MemorySink(ByteSink& s, uint8_t* memory, size_t capacity) {
  s = ByteSink{};
  s.Buffer = s.Next = memory;
  s.End = memory + capacity;
  s.Drain = DrainMemory;
}

void VectorSink(ByteSink& s, std::vector<uint8_t>& into, uint8_t* buffer, size_t size) {
  s = ByteSink{};
  s.Buffer = s.Next = buffer;
  s.End = buffer + size;
  s.Drain = DrainIntoVector;
  s.Context = &into;
}

void DiscardingSink(ByteSink& s) {
  s = ByteSink{};
  s.Buffer = s.Next = s.Spill;
  s.End = s.Spill + sizeof s.Spill;
  s.Drain = DrainNowhere;
}

void CallbackSink(ByteSink& s, CallbackSinkState& state, uint8_t* buffer, size_t size) {
  s = ByteSink{};
  s.Buffer = s.Next = buffer;
  s.End = buffer + size;
  s.Drain = DrainCallback;
  s.Context = &state;
}

void FileSource(ByteSource& s, FILE* f, uint8_t* buffer, size_t size) {
  s = ByteSource{};
  s.Next = s.End = buffer;
  s.Buffer = buffer;
  s.Capacity = size;
  s.Refill = RefillFile;
  s.Context = f;
}

void MemorySource(ByteSource& s, const uint8_t* memory, size_t size) {
  s = ByteSource{};
  s.Next = memory;
  s.End = memory + size;
  s.Taken = size;
  s.Refill = RefillNothing;
}

void CallbackSource(ByteSource& s, CallbackSourceState& state, uint8_t* buffer, size_t size) {
  s = ByteSource{};
  s.Next = s.End = buffer;
  s.Buffer = buffer;
  s.Capacity = size;
  s.Refill = RefillCallback;
  s.Context = &state;
}

}  // namespace vorl
