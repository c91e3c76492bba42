#include "cli/conventional/progress_line.h"

#include <cstdio>

#include "platform/tick.h"

namespace vorl {

namespace {

constexpr uint32_t IntervalMs = 250;

bool Show(void* context, uint64_t done) {
  auto& p = *static_cast<ProgressLine*>(context);
  uint32_t now = TickMilliseconds();
  if (p.Width != 0 && now - p.LastTick < IntervalMs) return true;
  p.LastTick = now;
  char line[64];
  if (p.Total != 0)
    std::snprintf(line, sizeof line, "%.1f%%", done * 100.0 / p.Total);
  else
    std::snprintf(line, sizeof line, "%.1f MiB", done / 1048576.0);
  int n = std::fprintf(stderr, "\r%s: %s ", p.Name.c_str(), line);
  if (n > 0 && static_cast<size_t>(n) > p.Width) p.Width = static_cast<size_t>(n);
  std::fflush(stderr);
  return true;
}

}  // namespace

ProgressLine::ProgressLine(bool on, const std::string& name, uint64_t total) : On(on), Name(name), Total(total) {}

CodingProgress ProgressLine::Hook() {
  CodingProgress p;
  if (On) {
    p.Report = Show;
    p.Context = this;
  }
  return p;
}

void ProgressLine::Wipe() {
  if (Width == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(Width), "");
  std::fflush(stderr);
  Width = 0;
}

}  // namespace vorl
