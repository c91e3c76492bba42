#include "driver/container.h"

#include <sys/stat.h>

#include <cstring>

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

FILE* OpenStream(const char* name, const char* mode) {
  FILE* f = std::fopen(name, mode);
  if (f != nullptr) setvbuf(f, nullptr, _IOFBF, StreamBufferSize);
  return f;
}

bool CloseOutput(FILE* f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

int64_t ReadInputFile(const char* name, BlockAllocator& a, DataBuffer& data) {
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return -1;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return -1;
  }
  if (fseeko(f, 0, SEEK_END) != 0) Fatal(-2, "\nSpecified input file could not be read.");
  off_t end = ftello(f);
  if (end < 0) Fatal(-2, "\nSpecified input file could not be read.");
  if (static_cast<uint64_t>(end) > 0xFFFFFFFFu) Fatal(-2, "\nSpecified input file is too large.");
  uint32_t length = static_cast<uint32_t>(end);
  data.Start = static_cast<uint8_t*>(NewMAllocBlock(a, length));
  data.Cur = 0;
  if (fseeko(f, 0, SEEK_SET) != 0) Fatal(-2, "\nSpecified input file could not be read.");
  size_t got = std::fread(data.Start, 1, length, f);
  if (got != length || std::ferror(f)) Fatal(-2, "\nSpecified input file could not be read.");
  data.Length = static_cast<uint32_t>(got);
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

std::string PackedNameFor(const std::string& inputName) { return inputName + ".vorled"; }

std::string OriginalNameFor(const std::string& packedName) {
  static const std::string suffix = ".vorled";
  if (packedName.size() >= suffix.size() &&
      packedName.compare(packedName.size() - suffix.size(), suffix.size(), suffix) == 0)
    return packedName.substr(0, packedName.size() - suffix.size());
  return packedName + ".devorled";
}

bool IsSameFile(const char* inputName, const char* outputName) {
  if (std::strcmp(inputName, outputName) == 0) return true;
  struct stat in, out;
  if (stat(inputName, &in) != 0 || stat(outputName, &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
