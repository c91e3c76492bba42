#include "driver/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool NamesStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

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
  struct stat st{};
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

namespace {

// A regular file with storage of its own, measured by seeking from where the
// stream stands (the start of a file just opened; standard input may have been
// read partly by others before) to its end, and read with one call. Returns
// false, having read nothing, when its length cannot be found so.
bool ReadMeasured(FILE* f, const struct stat& st, CodingRun& r, InputRead* result) {
  if (!S_ISREG(st.st_mode) || st.st_blocks == 0) return false;
  off_t start = ftello(f);
  if (start < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  *result = InputRead::Failed;
  constexpr const char* unreadable = "\nSpecified input file could not be read.";
  off_t end = ftello(f);
  if (end < 0) {
    Fail(r.Result, StatusFileError, unreadable);
    return true;
  }
  uint64_t rest = end > start ? static_cast<uint64_t>(end - start) : 0;
  if (rest >= uint64_t{1} << 32) {
    Fail(r.Result, StatusFileError, "\nSpecified input file is too large.");
    return true;
  }
  uint32_t length = static_cast<uint32_t>(rest);
  if (!MakeDataBuffer(r, length, nullptr)) return true;
  if (fseeko(f, start, SEEK_SET) != 0 || std::fread(r.Data.Start, 1, length, f) != length || std::ferror(f)) {
    Fail(r.Result, StatusFileError, unreadable);
    return true;
  }
  *result = InputRead::Read;
  return true;
}

}  // namespace

InputRead ReadInputFile(const char* name, CodingRun& r, uint8_t* buffer, size_t size, int* permissions) {
  bool standardInput = NamesStandardStream(name);
  FILE* f = standardInput ? stdin : std::fopen(name, "rb");
  if (f == nullptr) return InputRead::NotOpened;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    if (!standardInput) std::fclose(f);
    return InputRead::NotOpened;
  }
  *permissions = standardInput || !S_ISREG(st.st_mode) ? NoPermissions : static_cast<int>(st.st_mode & 0777);
  InputRead result = InputRead::Read;
  if (!ReadMeasured(f, st, r, &result)) {
    ByteSource in;
    FileSource(in, f, buffer, size);
    if (!ReadInputToEnd(r, in)) result = InputRead::Failed;
  }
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
