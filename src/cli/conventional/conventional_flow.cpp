#include "cli/conventional/conventional_flow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/block_encoder.h"
#include "cli/conventional/conventional_listing.h"
#include "cli/conventional/conventional_session.h"
#include "cli/conventional/file_actions.h"
#include "cli/files.h"
#include "cli/output_guard.h"

namespace vorl {

namespace {

constexpr size_t StdioBufferSize = 1 << 16;
const std::string Suffix = ".vorled";

bool HasSuffix(const std::string& name) {
  return name.size() >= Suffix.size() && name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

bool ReadsStandardInput(const ConventionalOptions& o) {
  return std::any_of(o.Files.begin(), o.Files.end(),
                     [](const std::string& f) { return NamesStandardStream(f.c_str()); });
}

bool WritesStandardOutput(const ConventionalOptions& o) {
  return o.ToStandardOutput || NamesStandardStream(o.OutputName.c_str()) ||
         (o.OutputName.empty() && ReadsStandardInput(o));
}

// What the options make of the coding, and the refusals that hold for the
// whole session; false when it cannot start.
bool Prepare(ConventionalSession& r) {
  ConventionalOptions& o = r.Options;
  if (o.Files.empty()) o.Files.emplace_back("-");
  r.Read.Threads = ThreadsOrDefault(o.Threads);
  r.Read.Budget = BudgetOrDefault(o.Budget);
  r.Read.Limit = o.Limit;
  r.ShowProgress = !o.Quiet && isatty(STDERR_FILENO);
  if (o.Mode != Operation::Compress) {
    if (ReadsStandardInput(o) && isatty(STDIN_FILENO) && !o.Force) {
      Complain(r, StandardInputName, "compressed data is not read from a terminal (-f reads it)");
      return false;
    }
    return true;
  }
  if (WritesStandardOutput(o) && isatty(STDOUT_FILENO) && !o.Force) {
    Complain(r, StandardOutputName, "compressed data is not written to a terminal (-f writes it)");
    return false;
  }
  BlockOptions& b = r.Write.Blocks;
  bool raised;
  SettingsCheck check = NormaliseForEncoding(o.Model, &raised);
  if (check != SettingsCheck::Accepted) {
    Complain(r, "model", ReasonOf(SettingsMessage(check)));
    return false;
  }
  b.Model = o.Model;
  b.BlockSize = o.BlockSize;
  b.Threads = r.Read.Threads;
  b.Budget = r.Read.Budget;
  b.Repeats.Window = o.Window;
  b.Filter = o.Filter;
  r.Write.SingleStream = o.SingleStream;
  if (o.SingleStream) return true;
  // The budget is held to each file's need as it comes (a small file needs
  // little); a model that cannot hold one block is refused here.
  Failure f;
  if (!ModelHoldsBlocks(b, f)) {
    Complain(r, "--model-memory", ReasonOf(f));
    return false;
  }
  const OrderLimit defaults;
  if (!o.Quiet && (b.Model.MaxOrder1 > defaults.MaxOrder1 || b.Model.MaxOrder2 > defaults.MaxOrder2))
    std::fprintf(stderr,
                 "vorl: note: orders %u/%u are above a decoder's default limit of %u/%u; decoding needs "
                 "--order-limit=%u,%u\n",
                 b.Model.MaxOrder1, b.Model.MaxOrder2, defaults.MaxOrder1, defaults.MaxOrder2,
                 std::max(b.Model.MaxOrder1, defaults.MaxOrder1), std::max(b.Model.MaxOrder2, defaults.MaxOrder2));
  return true;
}

// With -v, what the blocks of the session may take, before any file: the threads
// and the budget, given or from what the machine lets the process use. A
// listing codes nothing, and one stream is written by one thread without a
// budget.
void TellLimits(const ConventionalSession& r) {
  const ConventionalOptions& o = r.Options;
  if (!o.Verbose || o.Mode == Operation::List || (o.Mode == Operation::Compress && o.SingleStream)) return;
  std::fprintf(stderr, "vorl: %u thread%s, memory budget %.1f MiB\n", r.Read.Threads, r.Read.Threads == 1 ? "" : "s",
               static_cast<double>(r.Read.Budget) / 1048576.0);
}

// The output of `name` in the session's direction ("-" for standard output);
// false when the file is left alone. A name the suffix rules refuse is
// skipped with a warning when it was given, silently when it was found in a
// directory.
bool OutputNameOf(ConventionalSession& r, const std::string& name, bool found, std::string* out) {
  const ConventionalOptions& o = r.Options;
  if (o.Mode == Operation::Test || o.Mode == Operation::List) return true;
  if (o.ToStandardOutput || !o.OutputName.empty()) {
    *out = o.ToStandardOutput ? "-" : o.OutputName;
    return true;
  }
  if (o.Mode == Operation::Compress) {
    if (HasSuffix(name) && !o.Force) {
      if (!found) Warn(r, name, "already has the " + Suffix + " suffix; skipped (-f packs it again)");
      return false;
    }
    *out = name + Suffix;
    return true;
  }
  if (!HasSuffix(name)) {
    if (!found) Warn(r, name, "has no " + Suffix + " suffix; skipped (-c or -o names the output)");
    return false;
  }
  *out = name.substr(0, name.size() - Suffix.size());
  if (out->empty() || out->back() == '/') {
    Warn(r, name, "is the suffix alone; skipped (-c or -o names the output)");
    return false;
  }
  return true;
}

// Codes, tests or lists an open input.
bool Act(ConventionalSession& r, const Input& in, const std::string& outName) {
  switch (r.Options.Mode) {
    case Operation::Test:
      TestInput(r, in);
      return false;
    case Operation::List:
      ListInput(r, in);
      return false;
    default:
      return WriteOutput(r, in, outName);
  }
}

void ProcessStandardInput(ConventionalSession& r) {
  Input in;
  in.Name = StandardInputName;
  in.File = stdin;
  in.Regular = fstat(STDIN_FILENO, &in.Status) == 0 && S_ISREG(in.Status.st_mode);
  Act(r, in, r.Options.OutputName.empty() ? "-" : r.Options.OutputName);
}

void ProcessName(ConventionalSession& r, const std::string& name, bool found);

void ProcessDirectory(ConventionalSession& r, const std::string& dir) {
  if (!r.Options.OutputName.empty()) return Complain(r, dir, "is a directory, and -o takes one input file only");
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return Complain(r, dir, std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  // Named before any output is made among them, and in a fixed order.
  std::sort(names.begin(), names.end());
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const std::string& n : names) ProcessName(r, prefix + n, true);
}

// Opens a named input: a descriptor's name by that descriptor, so that the
// stream is read from where it stands, as standard input is.
int OpenNamed(const std::string& name, bool follow) {
  int held = DescriptorNamed(name.c_str());
  if (held >= 0) return fcntl(held, F_DUPFD_CLOEXEC, 0);
  return open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

void ProcessName(ConventionalSession& r, const std::string& name, bool found) {
  if (NamesStandardStream(name.c_str())) return ProcessStandardInput(r);
  const ConventionalOptions& o = r.Options;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return Complain(r, name, std::strerror(errno));
  const bool link = S_ISLNK(st.st_mode);
  // A pipe given as /dev/stdin, /dev/fd/N or by a process substitution is
  // read as the stream it is; other links need -f.
  const bool held = NamesHeldStream(name.c_str());
  if (link) {
    if (!o.Force && !held) return Warn(r, name, "is a symbolic link; skipped (-f follows it)");
    if (stat(name.c_str(), &st) != 0) return Complain(r, name, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return Warn(r, name, "is a symbolic link to a directory; skipped");
  }
  if (S_ISDIR(st.st_mode)) {
    if (!o.Recursive) return Warn(r, name, "is a directory; skipped (-r goes into it)");
    return ProcessDirectory(r, name);
  }
  // FIFOs and character devices are read as streams; sockets and block
  // devices are left alone.
  const bool stream = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !stream) return Warn(r, name, "is not a regular file; skipped");
  const bool namesOutput =
      o.Mode == Operation::Test || o.Mode == Operation::List || o.ToStandardOutput || !o.OutputName.empty();
  if ((stream || held) && !namesOutput)
    return Warn(r, name,
                std::string(stream ? "is not a regular file" : "names no file of its own") +
                    "; skipped (-c or -o names the output)");
  std::string outName;
  if (!OutputNameOf(r, name, found, &outName)) return;
  int fd = OpenNamed(name, link);
  if (fd < 0) return Complain(r, name, std::strerror(errno));
  if (o.Mode != Operation::Compress && isatty(fd) && !o.Force) {
    close(fd);
    return Complain(r, name, "compressed data is not read from a terminal (-f reads it)");
  }
  Input in;
  in.Name = name;
  in.Regular = fstat(fd, &in.Status) == 0 && S_ISREG(in.Status.st_mode);
  in.Named = in.Regular && !held;
  in.File = fdopen(fd, "rb");
  if (in.File == nullptr) {
    Complain(r, name, std::strerror(errno));
    close(fd);
    return;
  }
  setvbuf(in.File, nullptr, _IOFBF, StdioBufferSize);
  bool written = Act(r, in, outName);
  // The input goes only once its output is complete under its own name, and
  // only while it is still the file that was read, as it was read.
  if (written && o.RemoveInput && in.Named && !NamesStandardStream(outName.c_str()) && !WritesStream(outName.c_str())) {
    if (ChangedSinceOpened(in))
      Warn(r, name, "changed while it was read; kept");
    else if (unlink(name.c_str()) != 0)
      Complain(r, name, std::strerror(errno));
  }
  std::fclose(in.File);
}

}  // namespace

int RunConventional(int argc, char** argv) {
  ConventionalSession r;
  switch (ParseConventionalLine(argc, argv, r.Options)) {
    case ParseEnd::Help:
      PrintConventionalHelp(r.Options.Program);
      return 0;
    case ParseEnd::Version:
      PrintConventionalVersion();
      return 0;
    case ParseEnd::Refused:
      return ExitError;
    case ParseEnd::Run:
      break;
  }
  if (!Prepare(r)) return ExitError;
  TellLimits(r);
  setvbuf(stdin, nullptr, _IOFBF, StdioBufferSize);
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, nullptr, _IOFBF, StdioBufferSize);
  InstallOutputGuard();
  for (const std::string& name : r.Options.Files) ProcessName(r, name, false);
  if (r.Options.Mode == Operation::List) FinishListing(r);
  return r.Status;
}

}  // namespace vorl
