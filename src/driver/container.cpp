#include "driver/container.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "driver/console.h"

namespace {

constexpr size_t StreamBufferSize = 1 << 16;

void Put(uint8_t*& p, uint32_t v, int width) {
  for (int i = 0; i < width; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get(const uint8_t*& p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; i++) v |= uint32_t{*p++} << (8 * i);
  return v;
}

}  // namespace

void SerializeHeader(const ContainerHeader& h, uint8_t out[ContainerHeaderSize]) {
  uint8_t* p = out;
  Put(p, h.OriginalLength, 4);
  Put(p, h.NoPathCompression, 1);
  Put(p, h.MemLimitMb, 2);
  Put(p, h.MaxOrder1, 4);
  Put(p, h.MaxOrder2, 4);
  Put(p, h.sMaxOrder1, 2);
}

ContainerHeader ParseHeader(const uint8_t in[ContainerHeaderSize]) {
  const uint8_t* p = in;
  ContainerHeader h;
  h.OriginalLength = Get(p, 4);
  h.NoPathCompression = static_cast<uint8_t>(Get(p, 1));
  h.MemLimitMb = static_cast<uint16_t>(Get(p, 2));
  h.MaxOrder1 = Get(p, 4);
  h.MaxOrder2 = Get(p, 4);
  h.sMaxOrder1 = static_cast<uint16_t>(Get(p, 2));
  return h;
}

bool NamesStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

FILE* OpenStream(const char* name, const char* mode) {
  FILE* f = NamesStandardStream(name) ? (mode[0] == 'r' ? stdin : stdout) : std::fopen(name, mode);
  if (f != nullptr) setvbuf(f, nullptr, _IOFBF, StreamBufferSize);
  return f;
}

bool CloseOutput(FILE* f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

namespace {

constexpr uint64_t LengthBound = uint64_t{1} << 32;

// A regular file with storage of its own, measured by seeking from where the
// stream stands (the start of a file just opened; standard input may have been
// read partly by others before) to its end, and read with one call. Returns
// false, having read nothing, when its length cannot be found so.
bool ReadMeasured(FILE* f, const struct stat& st, BlockAllocator& a, DataBuffer& data) {
  if (!S_ISREG(st.st_mode) || st.st_blocks == 0) return false;
  off_t start = ftello(f);
  if (start < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  off_t end = ftello(f);
  if (end < 0) Fatal(-2, "\nSpecified input file could not be read.");
  uint64_t rest = end > start ? static_cast<uint64_t>(end - start) : 0;
  if (rest >= LengthBound) Fatal(-2, "\nSpecified input file is too large.");
  uint32_t length = static_cast<uint32_t>(rest);
  data.Start = static_cast<uint8_t*>(NewMAllocBlock(a, length));
  data.Cur = 0;
  if (fseeko(f, start, SEEK_SET) != 0) Fatal(-2, "\nSpecified input file could not be read.");
  size_t got = std::fread(data.Start, 1, length, f);
  if (got != length || std::ferror(f)) Fatal(-2, "\nSpecified input file could not be read.");
  data.Length = length;
  return true;
}

// Any other input: read to its end into pieces of the heap, then copied into a
// DataBuffer of exactly the length found. The pieces are set-up memory only and
// are gone before coding starts; the model's accounting sees the one block.
void ReadToEnd(FILE* f, BlockAllocator& a, DataBuffer& data) {
  constexpr size_t PieceSize = 1 << 20;
  std::vector<std::vector<uint8_t>> pieces;
  uint64_t length = 0;
  for (;;) {
    pieces.emplace_back(PieceSize);
    size_t got = std::fread(pieces.back().data(), 1, PieceSize, f);
    pieces.back().resize(got);
    length += got;
    if (length >= LengthBound) Fatal(-2, "\nSpecified input file is too large.");
    if (got < PieceSize) break;
  }
  if (std::ferror(f)) Fatal(-2, "\nSpecified input file could not be read.");
  data.Start = static_cast<uint8_t*>(NewMAllocBlock(a, static_cast<uint32_t>(length)));
  data.Cur = 0;
  data.Length = static_cast<uint32_t>(length);
  uint8_t* p = data.Start;
  for (const std::vector<uint8_t>& piece : pieces) {
    if (!piece.empty()) std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  }
}

}  // namespace

int64_t ReadInputFile(const char* name, BlockAllocator& a, DataBuffer& data) {
  bool standardInput = NamesStandardStream(name);
  FILE* f = standardInput ? stdin : std::fopen(name, "rb");
  if (f == nullptr) return -1;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    if (!standardInput) std::fclose(f);
    return -1;
  }
  if (!ReadMeasured(f, st, a, data)) ReadToEnd(f, a, data);
  std::fclose(f);
  return data.Length;
}

bool NewPackedFile(const char* name, FILE** outputFile, const ContainerHeader& h) {
  FILE* f = OpenStream(name, "wb");
  if (f == nullptr) return true;
  uint8_t bytes[ContainerHeaderSize];
  SerializeHeader(h, bytes);
  std::fwrite(bytes, 1, ContainerHeaderSize, f);
  *outputFile = f;
  return false;
}

bool NewOriginalFile(const char* name, FILE** outputFile, uint32_t originalLength,
                     BlockAllocator& a, DataBuffer& data) {
  FILE* f = OpenStream(name, "wb");
  if (f == nullptr) return true;
  *outputFile = f;
  data.Length = originalLength;
  data.Start = static_cast<uint8_t*>(NewMAllocBlock(a, originalLength));
  data.Cur = 0;
  return false;
}

std::string PackedNameFor(const std::string& inputName) {
  return NamesStandardStream(inputName.c_str()) ? inputName : inputName + ".vorled";
}

std::string OriginalNameFor(const std::string& packedName) {
  if (NamesStandardStream(packedName.c_str())) return packedName;
  static const std::string suffix = ".vorled";
  if (packedName.size() >= suffix.size() &&
      packedName.compare(packedName.size() - suffix.size(), suffix.size(), suffix) == 0)
    return packedName.substr(0, packedName.size() - suffix.size());
  return packedName + ".devorled";
}

bool IsSameFile(const char* inputName, const char* outputName) {
  if (NamesStandardStream(inputName) || NamesStandardStream(outputName)) return false;
  if (std::strcmp(inputName, outputName) == 0) return true;
  struct stat in, out;
  if (stat(inputName, &in) != 0 || stat(outputName, &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
