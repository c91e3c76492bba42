#include "run/coding_run.h"

#include <cstring>
#include <new>
#include <vector>

namespace vorl {

namespace {

// False when the allocator was refused memory, which becomes the run's failure.
bool Accepted(CodingRun& r) {
  if (!r.Alloc.Refusal.Failed()) return true;
  Fail(r.Result, r.Alloc.Refusal);
  return false;
}

}  // namespace

CodingRun::CodingRun() : Tables(new (std::nothrow) TableFamilies), TheModel(Alloc, Data, *Tables) {}

bool StartRunAllocator(CodingRun& r, const ModelSettings& s, uint64_t length) {
  if (r.Tables == nullptr) {
    Fail(r.Result, RefusedMemory);
    return false;
  }
  InitTableFamilies(*r.Tables);
  r.Settings = s;
  const uint64_t most = length == UINT64_MAX ? uint64_t{s.MemLimitMb} << 20
                                             : ModelMemoryBound(s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1,
                                                                !s.NoPathCompression, s.MemLimitMb, length);
  ReserveForLimit(r.Alloc, most + ModelGrowthPerPosition(s.MaxOrder1, s.sMaxOrder1));
  StartAllocator(r.Alloc, s.MemLimitMb << 20);
  return Accepted(r);
}

bool StartRunModel(CodingRun& r) {
  const ModelSettings& s = r.Settings;
  StartModel(r.TheModel, s.MaxOrder1, s.MaxOrder2, s.sMaxOrder1, !s.NoPathCompression);
  return Accepted(r);
}

bool ReadInputToEnd(CodingRun& r, ByteSource& in) {
  // Read into pieces of the heap, then copied into a buffer of exactly the
  // length found: the pieces are set-up memory only, gone before coding
  // starts, and the model's accounting sees the one block.
  constexpr size_t PieceSize = 1 << 20;
  constexpr uint64_t LengthBound = uint64_t{1} << 32;
  std::vector<std::vector<uint8_t>> pieces;
  uint64_t length = 0;
  for (;;) {
    pieces.emplace_back(PieceSize);
    size_t got = GetBytes(in, pieces.back().data(), PieceSize);
    pieces.back().resize(got);
    length += got;
    if (length >= LengthBound) {
      Fail(r.Result, StatusFileError, "\nSpecified input file is too large.");
      return false;
    }
    if (got < PieceSize) break;
  }
  if (in.Failed) {
    Fail(r.Result, InputNotRead);
    return false;
  }
  if (!MakeDataBuffer(r, static_cast<uint32_t>(length), nullptr)) return false;
  uint8_t* p = r.Data.Start;
  for (const std::vector<uint8_t>& piece : pieces) {
    if (!piece.empty()) std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  }
  return true;
}

bool MakeDataBuffer(CodingRun& r, uint32_t length, uint8_t* memory) {
  r.Data.Length = length;
  r.Data.Cur = 0;
  if (memory != nullptr) {
    ChargeMAllocBlock(r.Alloc, length);
    r.Data.Start = memory;
    return true;
  }
  r.Data.Start = static_cast<uint8_t*>(NewMAllocBlock(r.Alloc, length));
  return Accepted(r);
}

void AttachEncoder(CodingRun& r, const ByteSink& packed) {
  r.Coder.Decoding = false;
  r.Coder.Encoder.Sink = packed;
}

void AttachDecoder(CodingRun& r, const ByteSource& packed, const ByteSink& restored) {
  r.Coder.Decoding = true;
  r.Coder.Decoder.Source = packed;
  r.Coder.Restored = restored;
}

// Needs the encoder attached and Data.Length set, since the header is built from that length. The
// output count starts at the header's size because these bytes go straight to the sink, past the
// encoder.
void WriteHeader(CodingRun& r) {
  uint8_t bytes[ContainerHeaderSize];
  SerializeHeader(HeaderFor(r.Settings, r.Data.Length), bytes);
  PutBytes(r.Coder.Encoder.Sink, bytes, ContainerHeaderSize);
  r.Coder.Encoder.OutputByteCount = ContainerHeaderSize;
}

bool Code(CodingRun& r, const ProgressReporter& progress) {
  ByteCoder& bc = r.Coder;
  CodingEnd end = CodeFile(r.TheModel, bc, progress);
  bool drained = FinishSink(bc.Decoding ? bc.Restored : bc.Encoder.Sink);
  switch (end) {
    case CodingEnd::Completed:
      break;
    case CodingEnd::MemoryTooSmall:
      Fail(r.Result, StatusFileError, "Specified memory limit is too small even for required static arrays.");
      return false;
    case CodingEnd::Refused:
      Accepted(r);
      return false;
    case CodingEnd::PastEnd:
      Fail(r.Result, StatusWrongData, TruncatedMessage);
      return false;
    case CodingEnd::WrongData:
      Fail(r.Result, StatusWrongData, bc.Fault);
      return false;
    case CodingEnd::Cancelled:
      Fail(r.Result, CancelledRun);
      return false;
    case CodingEnd::SinkFailed:
      break;
  }
  if (!drained) {
    Fail(r.Result, OutputNotWritten);
    return false;
  }
  if (bc.Decoding && GetByte(bc.Decoder.Source) >= 0) {
    Fail(r.Result, StatusWrongData, "\nWrong data: packed file goes on after its coded stream.");
    return false;
  }
  return true;
}

bool StartEncoding(CodingRun& r, const ModelSettings& s, uint64_t length) {
  return StartRunAllocator(r, s, length) && StartRunModel(r);
}

bool EncodeInto(CodingRun& r, const ByteSink& packed, const ProgressReporter& progress) {
  AttachEncoder(r, packed);
  WriteHeader(r);
  return Code(r, progress);
}

bool StartDecoding(CodingRun& r, const ContainerHeader& h, uint8_t* memory) {
  return StartRunAllocator(r, SettingsOf(h), h.OriginalLength) && MakeDataBuffer(r, h.OriginalLength, memory) &&
         StartRunModel(r);
}

bool DecodeFrom(CodingRun& r, const ByteSource& packed, const ByteSink& restored, const ProgressReporter& progress) {
  AttachDecoder(r, packed, restored);
  return Code(r, progress);
}

// Joins header bytes the caller already holds with the rest from the source. prefixSize must not
// exceed ContainerHeaderSize, or the subtraction would wrap; with 4 bytes held,
// ContainerHeaderSize - 4 are read. On failure *h is left untouched.
bool ReadHeader(const uint8_t* prefix, size_t prefixSize, ByteSource& in, ContainerHeader* h, Failure& f) {
  uint8_t bytes[ContainerHeaderSize];
  if (prefixSize != 0) std::memcpy(bytes, prefix, prefixSize);
  if (prefixSize + GetBytes(in, bytes + prefixSize, ContainerHeaderSize - prefixSize) != ContainerHeaderSize) {
    Fail(f, StatusBadHeader, "\nBad archive header: file is too short.");
    return false;
  }
  *h = ParseHeader(bytes);
  return true;
}

}  // namespace vorl
