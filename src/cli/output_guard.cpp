#include "cli/output_guard.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vorl {

namespace {

// What the handler reads: whether a file is guarded, and its name in a buffer
// of fixed size, written before the flag is set.
volatile sig_atomic_t Guarded = 0;
char GuardedName[4096];

// A closed pipe and a file size limit end the process too: they are guarded
// as the signals that ask it to stop.
constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

void OnSignal(int signal) {
  if (Guarded) unlink(GuardedName);
  struct sigaction dflt = {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  sigaction(signal, &dflt, nullptr);
  raise(signal);
}

}  // namespace

void InstallOutputGuard() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : GuardedSignals) sigaddset(&action.sa_mask, s);
  for (int s : GuardedSignals) {
    // A signal the caller chose to ignore stays ignored, as a shell's nohup wants.
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void GuardOutput(const char* name) {
  // Only a regular file is removed: a device or a FIFO (/dev/null) is not the session's to remove.
  struct stat st {};
  if (std::strcmp(name, "-") == 0 || std::strlen(name) >= sizeof GuardedName || stat(name, &st) != 0 ||
      !S_ISREG(st.st_mode))
    return;
  Guarded = 0;
  std::strcpy(GuardedName, name);
  Guarded = 1;
}

void ReleaseOutput() { Guarded = 0; }

void RemoveGuardedOutput() {
  if (Guarded) unlink(GuardedName);
  Guarded = 0;
}

}  // namespace vorl
