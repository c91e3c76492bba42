// Speed of the matching stage, and what it finds, by average fragment size.
//
// The input is the file named by VORL_REPEATS_INPUT, or else 64 MiB of random
// stretches and repeats of them. It is fed in 1 MiB pieces, as a reader of a
// file or a pipe would, with a 256 MiB window (VORL_REPEATS_WINDOW overrides,
// in bytes). Counters: the bytes copied, the copy segments, the fragments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "repeats/gear_hash.h"
#include "repeats/repeat_finder.h"

using namespace vorl;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Generated() {
  const size_t size = size_t{64} << 20;
  std::mt19937_64 rng(1);
  Bytes b;
  b.reserve(size + (size_t{4} << 20));
  while (b.size() < size) {
    size_t fresh = 64 * 1024 + rng() % (4u << 20);
    for (size_t i = 0; i < fresh; i += 8) {
      uint64_t v = rng();
      uint8_t bytes[8];
      std::memcpy(bytes, &v, 8);
      b.insert(b.end(), bytes, bytes + 8);
    }
    size_t length = std::min<size_t>(b.size() / 2, 64 * 1024 + rng() % (4u << 20));
    size_t from = rng() % (b.size() - length);
    b.insert(b.end(), b.begin() + from, b.begin() + from + length);
  }
  return b;
}

const Bytes& Input() {
  static const Bytes input = [] {
    const char* path = std::getenv("VORL_REPEATS_INPUT");
    if (path == nullptr) return Generated();
    Bytes b;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "cannot open %s\n", path);
      std::exit(2);
    }
    uint8_t buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) b.insert(b.end(), buffer, buffer + got);
    std::fclose(f);
    return b;
  }();
  return input;
}

uint64_t Window() {
  const char* w = std::getenv("VORL_REPEATS_WINDOW");
  return w == nullptr ? RepeatOptions{}.Window : std::strtoull(w, nullptr, 10);
}

void Discard(void* context, const Segment&, const uint8_t* literal) {
  if (literal != nullptr) benchmark::DoNotOptimize(*static_cast<uint64_t*>(context) += literal[0]);
}

void Run(benchmark::State& state, const RepeatOptions& o) {
  const Bytes& input = Input();
  uint64_t sink = 0;
  RepeatStats stats;
  for (auto _ : state) {
    RepeatFinder finder(o, SegmentSink{Discard, &sink});
    if (!finder.Ready()) {
      state.SkipWithError("the finder did not start");
      return;
    }
    for (size_t at = 0; at < input.size(); at += size_t{1} << 20) {
      finder.Feed(input.data() + at, std::min(input.size() - at, size_t{1} << 20));
    }
    finder.Finish();
    stats = finder.Stats();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["copied"] = static_cast<double>(stats.CopiedBytes);
  state.counters["copies"] = static_cast<double>(stats.Copies);
  state.counters["fragments"] = static_cast<double>(stats.Fragments);
}

// By average fragment size (first argument); the minimum is the second
// argument's percentage of the average, the maximum four times the average.
void BM_FindRepeats(benchmark::State& state) {
  uint32_t average = static_cast<uint32_t>(state.range(0));
  uint32_t minimum = static_cast<uint32_t>(uint64_t{average} * static_cast<uint64_t>(state.range(1)) / 100);
  Run(state, RepeatOptions{Window(), minimum, average, average * 4});
}
BENCHMARK(BM_FindRepeats)
    ->ArgsProduct({benchmark::CreateRange(1 << 10, 64 << 10, 2), {75}})
    ->ArgsProduct({{2 << 10, 4 << 10, 8 << 10}, {25, 50}})
    ->Unit(benchmark::kMillisecond);

// The stage turned off: fixed fragments, no hash, no digest.
void BM_FindRepeatsOff(benchmark::State& state) {
  RepeatOptions o;
  o.Window = 0;
  Run(state, o);
}
BENCHMARK(BM_FindRepeatsOff)->Unit(benchmark::kMillisecond);

// The rolling hash alone, over the whole input, with no boundary.
void BM_GearHash(benchmark::State& state) {
  const Bytes& input = Input();
  for (auto _ : state) {
    uint64_t hash = 0;
    benchmark::DoNotOptimize(FindGearCut(input.data(), input.size(), 0, 0, hash));
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_GearHash)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
