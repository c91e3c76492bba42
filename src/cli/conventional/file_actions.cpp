#include "cli/conventional/file_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "cli/conventional/conventional_range.h"
#include "cli/conventional/progress_line.h"
#include "cli/conventional/temp_output.h"
#include "cli/files.h"
#include "platform/tick.h"

namespace vorl {

namespace {

constexpr size_t StdioBufferSize = 1 << 16;
constexpr const char* AlreadyThere = "already exists; not replaced (-f replaces it)";

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The session's coding in its direction, from `in` into `out`, with the progress
// line meanwhile.
bool Code(ConventionalSession& r, const Input& in, FILE* out, bool readBack, CodedSizes& sizes, Failure& failure,
          int* writeError) {
  const bool compress = r.Options.Mode == Operation::Compress;
  ProgressLine line(r.ShowProgress, in.Name, compress && in.Regular ? static_cast<uint64_t>(in.Status.st_size) : 0);
  if (compress) return EncodeFile(r.Write, in.File, out, line.Hook(), sizes, failure, writeError);
  if (r.Options.RangeGiven)
    return RestoreRange(r.Read, in, out, r.Options.Range, line.Hook(), sizes, failure, writeError);
  return DecodeFile(r.Read, in.File, out, readBack, line.Hook(), sizes, failure, writeError);
}

// The -v line of a range: what it restored, and from how many blocks.
void TellRange(const ConventionalSession& r, const std::string& name, const CodedSizes& s, uint32_t ms,
               const std::string& output) {
  const ByteRange& range = r.Options.Range;
  const uint64_t length = range.ToEnd ? s.Original - std::min(s.Original, range.Offset) : range.Length;
  std::string blocks;
  if (s.FromStart)
    blocks =
        s.Blocks != 0 ? ", " + std::to_string(s.Blocks) + " blocks decoded from the start" : ", decoded from the start";
  else
    blocks = ", " + std::to_string(s.Blocks) + (s.Blocks == 1 ? " block" : " blocks") + " decoded (" +
             std::to_string(s.SourceBlocks) + " for the copies of others)";
  std::fprintf(stderr, "%s: range %" PRIu64 ":%" PRIu64 "%s, %.2f MB/s%s%s\n", name.c_str(), range.Offset, length,
               blocks.c_str(), length / 1e3 / (ms != 0 ? ms : 1), output.empty() ? "" : " -> ", output.c_str());
}

// The -v line of a file: its sizes before and after, and the speed over the
// original bytes.
void Tell(const ConventionalSession& r, const std::string& name, const char* verdict, const CodedSizes& s,
          uint32_t start, const std::string& output) {
  if (!r.Options.Verbose) return;
  uint32_t ms = TickMilliseconds() - start;
  bool compress = r.Options.Mode == Operation::Compress;
  if (!compress && r.Options.RangeGiven) return TellRange(r, name, s, ms, output);
  uint64_t from = compress ? s.Original : s.Packed, to = compress ? s.Packed : s.Original;
  double ratio = s.Packed != 0 ? static_cast<double>(s.Original) / static_cast<double>(s.Packed) : 0.0;
  std::fprintf(stderr, "%s: %s%" PRIu64 " -> %" PRIu64 " bytes (ratio %.3f), %.2f MB/s%s%s\n", name.c_str(), verdict,
               from, to, ratio, s.Original / 1e3 / (ms != 0 ? ms : 1), output.empty() ? "" : " -> ", output.c_str());
}

void ComplainOfCoding(ConventionalSession& r, const std::string& name, const std::string& outName, const Failure& f,
                      int writeError) {
  if (writeError != 0)
    Complain(r, outName, std::strerror(writeError));
  else
    Complain(r, name, ReasonOf(f));
}

// Writes into a pipe, a device or a held descriptor, in place. A symbolic
// link to one needs -f, unless it is a name the shell gives for a pipe.
bool WriteStream(ConventionalSession& r, const Input& in, const std::string& outName, uint32_t start) {
  struct stat st;
  if (lstat(outName.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !r.Options.Force &&
      !NamesHeldStream(outName.c_str())) {
    Complain(r, outName, "is a symbolic link; not written (-f writes through it)");
    return false;
  }
  int held = DescriptorNamed(outName.c_str());
  int fd = held >= 0 ? fcntl(held, F_DUPFD_CLOEXEC, 0) : open(outName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Complain(r, outName, std::strerror(errno));
    return false;
  }
  if (r.Options.Mode == Operation::Compress && isatty(fd) && !r.Options.Force) {
    close(fd);
    Complain(r, outName, "compressed data is not written to a terminal (-f writes it)");
    return false;
  }
  FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    Complain(r, outName, std::strerror(errno));
    close(fd);
    return false;
  }
  setvbuf(out, nullptr, _IOFBF, StdioBufferSize);
  CodedSizes sizes;
  Failure failure;
  int writeError = 0;
  bool coded = Code(r, in, out, false, sizes, failure, &writeError);
  if (!CloseOutput(out) && coded) {
    coded = false;
    writeError = errno;
  }
  if (!coded) {
    ComplainOfCoding(r, in.Name, outName, failure, writeError);
    return false;
  }
  Tell(r, in.Name, "", sizes, start, outName);
  return true;
}

}  // namespace

bool WritesStream(const char* name) {
  struct stat st;
  return DescriptorNamed(name) >= 0 || (stat(name, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)));
}

bool WriteOutput(ConventionalSession& r, const Input& in, const std::string& outName) {
  const uint32_t start = TickMilliseconds();
  if (!NamesStandardStream(outName.c_str()) && WritesStream(outName.c_str())) return WriteStream(r, in, outName, start);
  CodedSizes sizes;
  Failure failure;
  int writeError = 0;
  if (NamesStandardStream(outName.c_str())) {
    if (!Code(r, in, stdout, false, sizes, failure, &writeError)) {
      ComplainOfCoding(r, in.Name, StandardOutputName, failure, writeError);
      return false;
    }
    Tell(r, in.Name, "", sizes, start, "");
    return true;
  }
  struct stat there;
  if (in.Regular && stat(outName.c_str(), &there) == 0 && SameFile(in.Status, there)) {
    Complain(r, outName, "is the input file; not written");
    return false;
  }
  if (!r.Options.Force && lstat(outName.c_str(), &there) == 0) {
    Complain(r, outName, AlreadyThere);
    return false;
  }
  const struct stat* like = in.Named ? &in.Status : nullptr;
  TempOutput t;
  if (!CreateTempOutput(outName, like, t)) {
    Complain(r, outName, std::strerror(errno));
    return false;
  }
  if (!Code(r, in, t.File, true, sizes, failure, &writeError)) {
    DiscardTempOutput(t);
    ComplainOfCoding(r, in.Name, outName, failure, writeError);
    return false;
  }
  if (!CommitTempOutput(t, like, r.Options.Force)) {
    int e = errno;
    DiscardTempOutput(t);
    Complain(r, outName, e == EEXIST ? AlreadyThere : std::strerror(e));
    return false;
  }
  if (t.OwnerError != 0) Warn(r, outName, std::string("owner and group not kept: ") + std::strerror(t.OwnerError));
  Tell(r, in.Name, "", sizes, start, outName);
  return true;
}

bool ChangedSinceOpened(const Input& in) {
  struct stat byFile, byName;
  auto same = [&in](const struct stat& now) {
    return now.st_size == in.Status.st_size && now.st_mtim.tv_sec == in.Status.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == in.Status.st_mtim.tv_nsec;
  };
  return fstat(fileno(in.File), &byFile) != 0 || !same(byFile) || stat(in.Name.c_str(), &byName) != 0 ||
         !SameFile(byName, in.Status) || !same(byName);
}

void TestInput(ConventionalSession& r, const Input& in) {
  const uint32_t start = TickMilliseconds();
  CodedSizes sizes;
  Failure failure;
  int writeError = 0;
  bool ok;
  {
    ProgressLine line(r.ShowProgress, in.Name, 0);
    ok = DecodeFile(r.Read, in.File, nullptr, false, line.Hook(), sizes, failure, &writeError);
  }
  if (!ok) return Complain(r, in.Name, ReasonOf(failure));
  Tell(r, in.Name, "OK, ", sizes, start, "");
}

}  // namespace vorl
