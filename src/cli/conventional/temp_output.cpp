#include "cli/conventional/temp_output.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "cli/output_guard.h"

namespace vorl {

namespace {

constexpr size_t StdioBufferSize = 1 << 16;
constexpr const char* TempSuffix = ".XXXXXX";

// ".NAME.XXXXXX" in the directory of NAME, or ".vorl.XXXXXX" there when the
// longer name would pass the system's limit for one name.
std::string TempPattern(const std::string& final) {
  size_t slash = final.rfind('/');
  std::string dir = slash == std::string::npos ? "" : final.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
  if (base.size() + 8 > NAME_MAX) base = "vorl";
  return dir + "." + base + TempSuffix;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the new file the owner and group of `like` as far as the process
// may: root gives both, anyone else a group it belongs to (EPERM otherwise).
// Returns the permission bits the file may then have: those of `like`, but
// with a group other than its input's, a group may do no more than others
// may, so that no group reads what it could not read before. A failure other
// than a refusal of permission is left in t.OwnerError.
mode_t KeepOwner(int fd, const struct stat& like, TempOutput& t) {
  const mode_t mode = like.st_mode & 0777;
  struct stat now;
  const bool root = geteuid() == 0;
  if (!root && fstat(fd, &now) == 0 && now.st_gid == like.st_gid) return mode;
  if (fchown(fd, root ? like.st_uid : static_cast<uid_t>(-1), like.st_gid) == 0) return mode;
  if (errno != EPERM) t.OwnerError = errno;
  if (fstat(fd, &now) == 0 && now.st_gid == like.st_gid) return mode;
  return (mode & ~mode_t{070}) | (mode & 070 & ((mode & 07) << 3));
}

bool Failed(TempOutput& t) {
  int saved = errno;
  DiscardTempOutput(t);
  errno = saved;
  return false;
}

}  // namespace

bool CreateTempOutput(const std::string& final, const struct stat* like, TempOutput& t) {
  t.Final = final;
  std::string pattern = TempPattern(final);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  t.Temp = name.data();
  GuardOutput(t.Temp.c_str());
  // The owner first: a change of owner may clear permission bits.
  mode_t mode = like != nullptr ? KeepOwner(fd, *like, t) : NewFileMode();
  t.File = fchmod(fd, mode) == 0 ? fdopen(fd, "w+b") : nullptr;
  if (t.File == nullptr) {
    close(fd);
    return Failed(t);
  }
  setvbuf(t.File, nullptr, _IOFBF, StdioBufferSize);
  return true;
}

bool CommitTempOutput(TempOutput& t, const struct stat* like, bool replace) {
  FILE* f = t.File;
  t.File = nullptr;
  bool written = std::fflush(f) == 0 && !std::ferror(f);
  int saved = errno;
  if (written && like != nullptr) {
    const struct timespec times[2] = {like->st_atim, like->st_mtim};
    written = futimens(fileno(f), times) == 0;
    saved = errno;
  }
  if (std::fclose(f) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    errno = saved;
    return false;
  }
  int renamed = replace ? std::rename(t.Temp.c_str(), t.Final.c_str())
                        : renameat2(AT_FDCWD, t.Temp.c_str(), AT_FDCWD, t.Final.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot refuse to replace: look first.
    struct stat st;
    if (lstat(t.Final.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    renamed = std::rename(t.Temp.c_str(), t.Final.c_str());
  }
  if (renamed != 0) return false;
  ReleaseOutput();
  t.Temp.clear();
  return true;
}

void DiscardTempOutput(TempOutput& t) {
  if (t.File != nullptr) std::fclose(t.File);
  t.File = nullptr;
  if (!t.Temp.empty()) unlink(t.Temp.c_str());
  ReleaseOutput();
  t.Temp.clear();
}

}  // namespace vorl
