/*
 * Reads and writes whole files for the single-stream format and settles their names, permissions
 * and header bytes. Input is loaded into one DataBuffer of exact length, by measuring a regular
 * file or by collecting pieces of anything else. Output goes through CreateOutput, which sets
 * permissions before the first byte is written, and CloseOutput, which tells whether the writes
 * succeeded. IsSameFile has to be asked before an output is created, since creation truncates an
 * existing file.
 */
#include "driver/container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "driver/console.h"

namespace {

constexpr size_t StreamBufferSize = 1 << 16;

// Stores the low `width` bytes of v, lowest first, and moves the caller's pointer past them:
// 0x0102 with width 2 becomes 02 01. Higher bytes are dropped, so v must fit the width.
void Put(uint8_t*& p, uint32_t v, int width) {
  for (int i = 0; i < width; i++) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get(const uint8_t*& p, int width) {
  uint32_t v = 0;
  // Widening each byte to uint32_t first keeps the shift by 24 out of signed arithmetic.
  for (int i = 0; i < width; i++) v |= uint32_t{*p++} << (8 * i);
  return v;
}

}  // namespace

// The widths 4 + 1 + 2 + 4 + 4 + 2 add up to the 17 bytes of ContainerHeaderSize. The order of the
// calls is the file layout and must match ParseHeader.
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

namespace {

FILE* Buffered(FILE* f) {
  // setvbuf has to come before any other operation on the stream. A null stream passes through, so
  // callers can wrap an open call directly and test the result once.
  if (f != nullptr) setvbuf(f, nullptr, _IOFBF, StreamBufferSize);
  return f;
}

}  // namespace

FILE* OpenInput(const char* name) { return Buffered(NamesStandardStream(name) ? stdin : std::fopen(name, "rb")); }

int PermissionsOf(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return NoPermissions;
  return static_cast<int>(st.st_mode & 0777);
}

// Expects the caller to have ruled out that the name is the input itself, because opening
// truncates the file.
FILE* CreateOutput(const char* name, int permissions) {
  if (NamesStandardStream(name)) return Buffered(stdout);
  if (permissions == NoPermissions) return Buffered(std::fopen(name, "wb"));
  // The mode given to open applies only to a newly made file and is narrowed by the umask. The
  // fchmod below covers replaced files as well and ignores the umask, so 0666 stays 0666 even
  // under umask 022.
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // A file that is not ours keeps its bits: only its owner may change them.
  (void)fchmod(fd, static_cast<mode_t>(permissions));
  FILE* f = fdopen(fd, "wb");
  // When fdopen fails the descriptor still belongs to this function and must be closed here.
  if (f == nullptr) close(fd);
  return Buffered(f);
}

bool CloseOutput(FILE* f) {
  // The flush brings out errors still waiting in the buffer, and ferror catches those of earlier
  // writes. Below, fclose stands before `ok` so that the stream is closed even after a failure.
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

namespace {

// The first length that no longer fits the 32-bit length of a DataBuffer; 4294967295 bytes are
// still accepted.
constexpr uint64_t LengthBound = uint64_t{1} << 32;

// A regular file with storage of its own, measured by seeking from where the
// stream stands (the start of a file just opened; standard input may have been
// read partly by others before) to its end, and read with one call. Returns
// false, having read nothing, when its length cannot be found so.
bool ReadMeasured(FILE* f, const struct stat& st, BlockAllocator& a, DataBuffer& data) {
  // Zero blocks mark a file whose reported size may be made up. An empty regular file also lands
  // here and is read by ReadToEnd.
  if (!S_ISREG(st.st_mode) || st.st_blocks == 0) return false;
  off_t start = ftello(f);
  if (start < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  off_t end = ftello(f);
  if (end < 0) Fatal(-2, "\nSpecified input file could not be read.");
  // Counts from the current position: a start of 100 and an end of 1000 give 900 bytes. A position
  // beyond the end gives 0, not a wrapped difference.
  uint64_t rest = end > start ? static_cast<uint64_t>(end - start) : 0;
  if (rest >= LengthBound) Fatal(-2, "\nSpecified input file is too large.");
  uint32_t length = static_cast<uint32_t>(rest);
  data.Start = static_cast<uint8_t*>(NewMAllocBlock(a, length));
  data.Cur = 0;
  // Measuring left the stream at its end, so it must go back before the read. A file that shrinks
  // in between gives a short read, which ends the run.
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
    // Tested after each piece, so an endless input such as a device is stopped at the bound rather
    // than filling memory.
    if (length >= LengthBound) Fatal(-2, "\nSpecified input file is too large.");
    // fread returns less than asked only at the end of input or on an error; ferror after the loop
    // tells the two apart.
    if (got < PieceSize) break;
  }
  if (std::ferror(f)) Fatal(-2, "\nSpecified input file could not be read.");
  data.Start = static_cast<uint8_t*>(NewMAllocBlock(a, static_cast<uint32_t>(length)));
  data.Cur = 0;
  data.Length = static_cast<uint32_t>(length);
  uint8_t* p = data.Start;
  for (const std::vector<uint8_t>& piece : pieces) {
    // An input of exactly 2 MiB fills two pieces and leaves a third empty one, whose data pointer
    // may be null and must not reach memcpy.
    if (!piece.empty()) std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  }
}

}  // namespace

// The 64-bit result holds both -1 and every 32-bit length. Standard input is left open on all
// paths because it was not opened here.
int64_t ReadInputFile(const char* name, BlockAllocator& a, DataBuffer& data, int* permissions) {
  bool standardInput = NamesStandardStream(name);
  FILE* f = standardInput ? stdin : std::fopen(name, "rb");
  if (f == nullptr) return -1;
  struct stat st;
  // Opening a directory for reading can succeed, so directories are rejected explicitly.
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    if (!standardInput) std::fclose(f);
    return -1;
  }
  *permissions = standardInput || !S_ISREG(st.st_mode) ? NoPermissions : static_cast<int>(st.st_mode & 0777);
  // Falling back works because ReadMeasured returns false before it has read or allocated
  // anything.
  if (!ReadMeasured(f, st, a, data)) ReadToEnd(f, a, data);
  if (!standardInput) std::fclose(f);
  return data.Length;
}

// Returns true on failure, unlike CloseOutput. On success the caller receives the open stream,
// positioned just after the header, and has to close it.
bool NewPackedFile(const char* name, FILE** outputFile, const ContainerHeader& h, int permissions) {
  FILE* f = CreateOutput(name, permissions);
  if (f == nullptr) return true;
  uint8_t bytes[ContainerHeaderSize];
  SerializeHeader(h, bytes);
  std::fwrite(bytes, 1, ContainerHeaderSize, f);
  *outputFile = f;
  return false;
}

bool NewOriginalFile(const char* name, FILE** outputFile, uint32_t originalLength, BlockAllocator& a,
                     DataBuffer& data, int permissions) {
  FILE* f = CreateOutput(name, permissions);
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

// Undoes PackedNameFor: "a.txt.vorled" gives "a.txt", while a name without the suffix, such as
// "a.bin", gives "a.bin.devorled". The size test keeps the position passed to compare from
// wrapping on short names.
std::string OriginalNameFor(const std::string& packedName) {
  if (NamesStandardStream(packedName.c_str())) return packedName;
  static const std::string suffix = ".vorled";
  if (packedName.size() >= suffix.size() &&
      packedName.compare(packedName.size() - suffix.size(), suffix.size(), suffix) == 0)
    return packedName.substr(0, packedName.size() - suffix.size());
  return packedName + ".devorled";
}

namespace {

// The regular file behind a name, "-" meaning the given standard stream.
bool RegularFileOf(const char* name, int standardStream, struct stat* st) {
  int got = NamesStandardStream(name) ? fstat(standardStream, st) : stat(name, st);
  return got == 0 && S_ISREG(st->st_mode);
}

}  // namespace

bool IsSameFile(const char* inputName, const char* outputName) {
  // Equal names count as the same file even if nothing exists there yet. "-" is exempt because it
  // names two different streams, which are compared below.
  if (!NamesStandardStream(inputName) && std::strcmp(inputName, outputName) == 0) return true;
  struct stat in, out;
  // A missing output or one that is not a regular file cannot overwrite the input. stat follows
  // symbolic links, so links and other spellings of one path, like "a" and "./a", meet at the same
  // device and inode.
  if (!RegularFileOf(inputName, STDIN_FILENO, &in) || !RegularFileOf(outputName, STDOUT_FILENO, &out)) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
