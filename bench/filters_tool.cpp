// The branch filters on a file, block by block as the block format would
// apply them: which filter the detection chooses for each block and on what
// evidence, the transformed file (--out) for a compressor to pack, the round
// trip checked, and the speed of the detection and of each transform.
//
//   filters_tool [--block-size=BYTES] [--filter=auto|none|x86|arm64] [--origin=block|stream]
//                [--out=FILE] [--runs=N] [--quiet] FILE
//
// --block-size=0 takes the whole file as one block. --origin=block counts
// positions from each block's start (a block decodes on its own), stream from
// the file's. Speeds are MB/s (10^6 bytes a second), the best of --runs runs
// (default 3) over the whole file, the transforms forced on every block.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/branch_filter.h"
#include "filters/filter_detection.h"

using namespace vorl;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Settings {
  size_t BlockSize = size_t{4} << 20;
  bool Auto = true;
  BranchFilter Forced = BranchFilter::None;
  bool StreamOrigin = false;
  std::string Out;
  int Runs = 3;
  bool Quiet = false;
  std::string Input;
};

bool ParseFilter(const std::string& name, Settings& s) {
  s.Auto = name == "auto";
  if (s.Auto) return true;
  for (BranchFilter f : {BranchFilter::None, BranchFilter::X86, BranchFilter::Arm64}) {
    if (name != BranchFilterName(f)) continue;
    s.Forced = f;
    return true;
  }
  return false;
}

bool Parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* prefix) -> const char* {
      size_t k = std::strlen(prefix);
      return a.compare(0, k, prefix) == 0 ? argv[i] + k : nullptr;
    };
    if (const char* v = value("--block-size=")) {
      s.BlockSize = std::strtoull(v, nullptr, 10);
    } else if (const char* f = value("--filter=")) {
      if (!ParseFilter(f, s)) return false;
    } else if (const char* o = value("--origin=")) {
      if (std::strcmp(o, "block") != 0 && std::strcmp(o, "stream") != 0) return false;
      s.StreamOrigin = std::strcmp(o, "stream") == 0;
    } else if (const char* out = value("--out=")) {
      s.Out = out;
    } else if (const char* r = value("--runs=")) {
      s.Runs = std::atoi(r);
      if (s.Runs < 1) return false;
    } else if (a == "--quiet") {
      s.Quiet = true;
    } else if (s.Input.empty() && !a.empty() && a[0] != '-') {
      s.Input = a;
    } else {
      return false;
    }
  }
  return !s.Input.empty();
}

bool ReadAll(const std::string& path, Bytes& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

struct Block {
  size_t Start, Length;
};

std::vector<Block> Blocks(size_t size, size_t blockSize) {
  std::vector<Block> blocks;
  if (blockSize == 0) blockSize = size;
  for (size_t at = 0; at < size; at += blockSize) blocks.push_back({at, std::min(blockSize, size - at)});
  return blocks;
}

// The best of `runs` timings of `work` over the whole input, in MB/s.
template <typename Work>
double Speed(size_t bytes, int runs, Work&& work) {
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    work();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double mbs = seconds > 0 ? bytes / seconds / 1e6 : 0;
    if (mbs > best) best = mbs;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!Parse(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: filters_tool [--block-size=BYTES] [--filter=auto|none|x86|arm64] [--origin=block|stream] "
                 "[--out=FILE] [--runs=N] [--quiet] FILE\n");
    return 2;
  }
  Bytes input;
  if (!ReadAll(s.Input, input)) {
    std::fprintf(stderr, "filters_tool: cannot read %s\n", s.Input.c_str());
    return 1;
  }
  std::vector<Block> blocks = Blocks(input.size(), s.BlockSize);
  auto origin = [&](const Block& b) -> uint64_t { return s.StreamOrigin ? b.Start : 0; };

  // The choices, the evidence behind them, and the transformed file.
  Bytes packed = input;
  std::vector<BranchFilter> chosen;
  size_t counts[3] = {0, 0, 0};
  for (size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    const uint8_t* p = input.data() + b.Start;
    BranchFilter f = s.Auto ? DetectFilter(p, b.Length) : s.Forced;
    chosen.push_back(f);
    ++counts[static_cast<int>(f)];
    ApplyFilter(f, packed.data() + b.Start, b.Length, origin(b));
    if (!s.Quiet) {
      BranchEvidence x = MeasureX86Branches(p, b.Length), a = MeasureArm64Branches(p, b.Length);
      std::printf(
          "block %zu at %zu, %zu bytes: %s  x86 %llu branches, repeats %llu offsets / %llu targets  "
          "arm64 %llu calls, repeats %llu / %llu\n",
          k, b.Start, b.Length, BranchFilterName(f), static_cast<unsigned long long>(x.Branches),
          static_cast<unsigned long long>(x.OffsetRepeats), static_cast<unsigned long long>(x.TargetRepeats),
          static_cast<unsigned long long>(a.Branches), static_cast<unsigned long long>(a.OffsetRepeats),
          static_cast<unsigned long long>(a.TargetRepeats));
    }
  }
  Bytes restored = packed;
  for (size_t k = 0; k < blocks.size(); ++k) {
    RevertFilter(chosen[k], restored.data() + blocks[k].Start, blocks[k].Length, origin(blocks[k]));
  }
  if (restored != input) {
    std::fprintf(stderr, "filters_tool: the round trip failed on %s\n", s.Input.c_str());
    return 1;
  }
  if (!s.Out.empty()) {
    FILE* f = std::fopen(s.Out.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "filters_tool: cannot write %s\n", s.Out.c_str());
      return 1;
    }
  }

  volatile int sink = 0;
  double detect = Speed(input.size(), s.Runs, [&] {
    for (const Block& b : blocks) sink = sink + static_cast<int>(DetectFilter(input.data() + b.Start, b.Length));
  });
  double speeds[2][2];
  BranchFilter machines[2] = {BranchFilter::X86, BranchFilter::Arm64};
  Bytes work = input;
  for (int m = 0; m < 2; ++m) {
    // Forward then back, so that every run starts from the input's bytes.
    for (int inverse = 0; inverse < 2; ++inverse) speeds[m][inverse] = 0;
    for (int r = 0; r < s.Runs; ++r) {
      for (int inverse = 0; inverse < 2; ++inverse) {
        double v = Speed(input.size(), 1, [&] {
          for (const Block& b : blocks) {
            uint8_t* p = work.data() + b.Start;
            if (inverse)
              RevertFilter(machines[m], p, b.Length, origin(b));
            else
              ApplyFilter(machines[m], p, b.Length, origin(b));
          }
        });
        if (v > speeds[m][inverse]) speeds[m][inverse] = v;
      }
    }
  }
  if (work != input) {
    std::fprintf(stderr, "filters_tool: a forced round trip failed on %s\n", s.Input.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes, %zu blocks: none %zu, x86 %zu, arm64 %zu; round trip ok\n", s.Input.c_str(), input.size(),
              blocks.size(), counts[0], counts[1], counts[2]);
  std::printf("MB/s: detection %.0f, x86 forward %.0f inverse %.0f, arm64 forward %.0f inverse %.0f\n", detect,
              speeds[0][0], speeds[0][1], speeds[1][0], speeds[1][1]);
  return 0;
}
