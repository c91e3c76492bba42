#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorl {

bool NamesStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

int DescriptorNamed(const char* name) {
  static const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; fd++)
    if (std::strcmp(name, standard[fd]) == 0) return fd;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) continue;
    const char* digits = name + n;
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 9)
      return -1;
    return std::atoi(digits);
  }
  return -1;
}

bool NamesHeldStream(const char* name) {
  if (DescriptorNamed(name) >= 0) return true;
  char target[16];
  ssize_t n = readlink(name, target, sizeof target);
  return n >= 5 && std::memcmp(target, "pipe:", 5) == 0;
}

namespace {

constexpr size_t StdioBufferSize = 1 << 16;

FILE* Buffered(FILE* f) {
  if (f != nullptr) setvbuf(f, nullptr, _IOFBF, StdioBufferSize);
  return f;
}

}  // namespace

FILE* OpenInput(const char* name) { return Buffered(NamesStandardStream(name) ? stdin : std::fopen(name, "rb")); }

int PermissionsOf(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return NoPermissions;
  return static_cast<int>(st.st_mode & 0777);
}

FILE* CreateOutput(const char* name, int permissions, bool readable) {
  if (NamesStandardStream(name)) return Buffered(stdout);
  const int access = readable ? O_RDWR : O_WRONLY;
  int fd = open(name, access | O_CREAT | O_TRUNC | O_CLOEXEC, permissions == NoPermissions ? 0666 : 0600);
  if (fd < 0) return nullptr;
  // A file that is not ours keeps its bits: only its owner may change them.
  // Nor does a device or a FIFO (/dev/null) take them: others use it too.
  struct stat st {};
  if (permissions != NoPermissions && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    (void)fchmod(fd, static_cast<mode_t>(permissions));
  FILE* f = fdopen(fd, readable ? "w+b" : "wb");
  if (f == nullptr) close(fd);
  return Buffered(f);
}

bool CloseOutput(FILE* f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

uint64_t RegularSize(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t MeasuredLength(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_blocks == 0) return UINT64_MAX;
  off_t at = ftello(f);
  if (at < 0 || at > st.st_size) return UINT64_MAX;
  return static_cast<uint64_t>(st.st_size - at);
}

bool ReadAtFile(void* file, uint64_t offset, void* dst, size_t n) {
  int fd = fileno(static_cast<FILE*>(file));
  auto* p = static_cast<uint8_t*>(dst);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got <= 0) return false;
    p += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

namespace {

// The first length too large for the data buffer of a run whose allocator and
// model are set up: the largest memory limit less what the set-up holds and
// the buffer's own charge beyond its bytes (8 bytes, as for any MAllocBlock).
// At that length the memory check before coding would fail under any limit.
uint64_t FirstLengthTooLarge(const CodingRun& r) {
  const uint64_t limit = uint64_t{MaxMemLimitMb} << 20;
  const uint64_t held = r.Alloc.BytesObtainedExact + r.Alloc.StaticBytes + 8;
  return held < limit ? limit - held : 0;
}

// A regular file with storage of its own, measured by seeking from where the
// stream stands (the start of a file just opened; standard input may have been
// read partly by others before) to its end, and read with one call. Returns
// false, having read nothing, when its length cannot be found so.
bool ReadMeasured(FILE* f, const struct stat& st, CodingRun& r, uint64_t tooLarge, InputRead* result) {
  if (!S_ISREG(st.st_mode) || st.st_blocks == 0) return false;
  off_t start = ftello(f);
  if (start < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  *result = InputRead::Failed;
  off_t end = ftello(f);
  if (end < 0) {
    Fail(r.Result, InputNotRead);
    return true;
  }
  uint64_t rest = end > start ? static_cast<uint64_t>(end - start) : 0;
  if (rest >= tooLarge) {
    *result = InputRead::TooLarge;
    return true;
  }
  uint32_t length = static_cast<uint32_t>(rest);
  if (!MakeDataBuffer(r, length, nullptr)) return true;
  if (fseeko(f, start, SEEK_SET) != 0 || std::fread(r.Data.Start, 1, length, f) != length || std::ferror(f)) {
    Fail(r.Result, InputNotRead);
    return true;
  }
  *result = InputRead::Read;
  return true;
}

// A stream read up to a number of bytes: one byte more is a read failure,
// which ends the reading before the data buffer is made, and sets Over.
struct CappedRead {
  FILE* File;
  uint64_t Left;  // bytes it may still give
  bool Over = false;
};

ptrdiff_t ReadCapped(void* context, void* bytes, size_t n) {
  auto& c = *static_cast<CappedRead*>(context);
  uint8_t probe;
  if (c.Left == 0) {
    if (std::fread(&probe, 1, 1, c.File) == 0) return std::ferror(c.File) ? -1 : 0;
    c.Over = true;
    return -1;
  }
  size_t got = std::fread(bytes, 1, n < c.Left ? n : static_cast<size_t>(c.Left), c.File);
  c.Left -= got;
  return got == 0 && std::ferror(c.File) ? -1 : static_cast<ptrdiff_t>(got);
}

}  // namespace

InputRead ReadInputStream(FILE* f, CodingRun& r, uint8_t* buffer, size_t size) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) return InputRead::NotOpened;
  const uint64_t tooLarge = FirstLengthTooLarge(r);
  // A regular file's size is trusted to refuse it unread, also when it has
  // no storage for that size (a sparse file).
  off_t at = S_ISREG(st.st_mode) ? ftello(f) : -1;
  if (at >= 0 && st.st_size > at && static_cast<uint64_t>(st.st_size - at) >= tooLarge) return InputRead::TooLarge;
  InputRead result = InputRead::Read;
  if (ReadMeasured(f, st, r, tooLarge, &result)) return result;
  CappedRead capped{f, tooLarge != 0 ? tooLarge - 1 : 0};
  CallbackSourceState state{ReadCapped, &capped};
  ByteSource in;
  CallbackSource(in, state, buffer, size);
  if (ReadInputToEnd(r, in)) return InputRead::Read;
  return capped.Over ? InputRead::TooLarge : InputRead::Failed;
}

InputRead ReadInputFile(const char* name, CodingRun& r, uint8_t* buffer, size_t size, int* permissions) {
  bool standardInput = NamesStandardStream(name);
  FILE* f = standardInput ? stdin : std::fopen(name, "rb");
  if (f == nullptr) return InputRead::NotOpened;
  *permissions = standardInput ? NoPermissions : PermissionsOf(f);
  InputRead result = ReadInputStream(f, r, buffer, size);
  if (!standardInput) std::fclose(f);
  return result;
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

namespace {

// The regular file behind a name, "-" meaning the given standard stream.
bool RegularFileOf(const char* name, int standardStream, struct stat* st) {
  int got = NamesStandardStream(name) ? fstat(standardStream, st) : stat(name, st);
  return got == 0 && S_ISREG(st->st_mode);
}

}  // namespace

bool IsSameFile(const char* inputName, const char* outputName) {
  if (!NamesStandardStream(inputName) && std::strcmp(inputName, outputName) == 0) return true;
  struct stat in, out;
  if (!RegularFileOf(inputName, STDIN_FILENO, &in) || !RegularFileOf(outputName, STDOUT_FILENO, &out)) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace vorl
