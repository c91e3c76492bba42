#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vorl;

namespace vorltest {

ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd, const std::string& input,
                   int timeoutSeconds, uint64_t addressLimit) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (addressLimit != 0) {
      rlimit limit{addressLimit, addressLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string binary = VORL_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ToolResult result;
  size_t written = 0;
  if (input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  } else {
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    if (inPipe[1] >= 0) fds.push_back({inPipe[1], POLLOUT, 0});
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.TimedOut = true;
      break;
    }
    if (poll(fds.data(), fds.size(), left) <= 0) continue;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == inPipe[1]) {
        ssize_t n = write(inPipe[1], input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == input.size()) {
          close(inPipe[1]);
          inPipe[1] = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        (p.fd == outPipe[0] ? outOpen : errOpen) = false;
        continue;
      }
      (p.fd == outPipe[0] ? result.Out : result.Err).append(buffer, static_cast<size_t>(n));
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.PeakKiB = usage.ru_maxrss;
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

CollectingSink::CollectingSink() { VectorSink(Sink, Bytes, Buffer, sizeof Buffer); }

const std::vector<uint8_t>& CollectingSink::Collected(ByteSink& used) {
  FinishSink(used);
  return Bytes;
}

ScratchDir::~ScratchDir() { std::filesystem::remove_all(Path); }

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vorl-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

std::string SharedDirNamed() {
  const char* env = std::getenv("VORL_SHARED_DIR");
  return env != nullptr ? env : "";
}

std::string SharedDir() {
  std::string dir = SharedDirNamed();
  if (dir.empty()) dir = VORL_SHARED_DIR;
  return FileExists(dir + "/reference/known-answers.tsv") ? dir : std::string();
}

// The static is initialised once per process, so a failure is remembered as an empty string and
// not tried again.
std::string GeneratedInputsDir() {
  // Written once into the build tree and shared by every test process: each
  // process writes its own copy and renames it into place, and the first
  // rename wins.
  static std::string dir = []() -> std::string {
    std::string shared = SharedDir();
    if (shared.empty()) return std::string();
    std::string d = VORL_TEST_WORK_DIR "/generated-inputs";
    if (FileExists(d + "/abracadabra")) return d;
    std::string fresh = d + ".part" + std::to_string(getpid());
    std::string command = "python3 '" + shared + "/reference/make-inputs.py' '" + fresh + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    // Renaming onto a filled directory fails, so a process that comes second deletes its own copy
    // and uses the one already there.
    if (rename(fresh.c_str(), d.c_str()) != 0) std::system(("rm -rf '" + fresh + "'").c_str());
    return FileExists(d + "/abracadabra") ? d : std::string();
  }();
  return dir;
}

namespace {

constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1..31, since a shift by 32 is undefined.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m = bytes;
  uint64_t bits = uint64_t{bytes.size()} * 8;
  // Padding fills whole 64-byte blocks: 3 bytes become 4 with the marker, 56 with zeros and 64
  // with the length, while 56 bytes need a second block.
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; i--) m.push_back(static_cast<char>(bits >> (8 * i)));
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++) {
      // The cast to uint8_t keeps a byte of 0x80 or more from sign-extending into the others.
      auto byte = [&](size_t k) { return uint32_t{static_cast<uint8_t>(m[off + 4 * i + k])}; };
      w[i] = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    }
    for (int i = 16; i < 64; i++) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
      uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K256[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; i++) h[i] += add[i];
  }
  char hex[65];
  // Each call's terminator is overwritten by the next; the last lands in hex[64].
  for (int i = 0; i < 8; i++) std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
  return std::string(hex, 64);
}

// The search resumes after the inserted text, so "a" to "aa" turns "aa" into "aaaa" and stops.
// `from` must not be empty, as it would match without end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string MaskTimes(const std::string& console) {
  // "ET hh:mm:ss" of the progress line and "Elapsed time: ... sec." of the report.
  std::string out;
  size_t i = 0;
  auto digitsOrColons = [&](size_t from, size_t count) {
    if (from + count > console.size()) return false;
    for (size_t k = 0; k < count; k++) {
      char c = console[from + k];
      // Offsets 2 and 5 of the eight must be colons, as in 12:34:56.
      bool colon = k % 3 == 2;
      if (colon ? c != ':' : !std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  static const std::string elapsed = "Elapsed time: ";
  while (i < console.size()) {
    if (console.compare(i, 3, "ET ") == 0 && digitsOrColons(i + 3, 8)) {
      out += "ET --:--:--";
      i += 11;
    } else if (console.compare(i, elapsed.size(), elapsed) == 0) {
      size_t end = console.find(" sec.", i);
      // Without the closing " sec." the rest is copied unmasked.
      if (end == std::string::npos) {
        out += console.substr(i);
        break;
      }
      out += "Elapsed time: - sec.";
      i = end + 5;
    } else {
      out += console[i++];
    }
  }
  return out;
}

// The fixed seed and wrapping 32-bit arithmetic give the same text on every run. The first step
// yields 3554416254, whose upper half 54236 is a multiple of 26, hence 'a'.
std::string SlowText(size_t size) {
  std::string text;
  uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text.push_back(static_cast<char>('a' + (x >> 16) % 26));
    if ((x >> 8) % 7 == 0) text.push_back(' ');
  }
  return text;
}

namespace {

uint64_t Le(const std::string& b, size_t at, int width) {
  uint64_t v = 0;
  for (int k = 0; k < width && at + k < b.size(); ++k) v |= uint64_t{static_cast<uint8_t>(b[at + k])} << (8 * k);
  return v;
}

}  // namespace

// Up to `n` bytes from the middle of the code (.text) of a 64-bit
// little-endian ELF file, or empty when it is none: elsewhere in an
// executable lie relocations, symbols and debugging data, which are no code.
std::vector<uint8_t> CodeOf(const std::string& path, size_t n) {
  if (!FileExists(path)) return {};
  const std::string f = ReadFile(path);
  if (f.size() < 64 || f.compare(0, 6, std::string("\177ELF\2\1", 6)) != 0) return {};
  uint64_t table = Le(f, 0x28, 8), entry = Le(f, 0x3A, 2), count = Le(f, 0x3C, 2), names = Le(f, 0x3E, 2);
  auto header = [&](uint64_t k) { return table + k * entry; };
  if (entry < 64 || names >= count || header(count) > f.size()) return {};
  uint64_t namesAt = Le(f, header(names) + 0x18, 8);
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t nameAt = namesAt + Le(f, header(k), 4), at = Le(f, header(k) + 0x18, 8), size = Le(f, header(k) + 0x20, 8);
    if (nameAt >= f.size() || f.compare(nameAt, 6, std::string(".text\0", 6)) != 0 || at + size > f.size()) continue;
    uint64_t take = std::min<uint64_t>(size, n);
    const uint8_t* code = reinterpret_cast<const uint8_t*>(f.data()) + at + (size - take) / 2;
    return std::vector<uint8_t>(code, code + take);
  }
  return {};
}

}  // namespace vorltest
