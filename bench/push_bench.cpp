// The library's push calls against its one-shot calls on the same input and
// parameters, both ways. The push calls take the input in 1 MiB pieces and
// give their output into a 1 MiB buffer, as a caller streaming a file would;
// the one-shot calls take it all at once. The packed bytes are the same
// either way, so the times compare the road alone.
//
// The input is the file named by VORL_PUSH_INPUT, or else 32 MiB of words
// made up from a fixed seed. Run with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vorl.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t Piece = size_t{1} << 20;

Bytes Generated() {
  static const char* const words[] = {"the ",  "model ", "of ", "contexts ", "codes ", "each ",
                                      "byte ", "with ",  "an ", "adaptive ", "range ", "coder\n"};
  std::mt19937 rng(7);
  Bytes b;
  while (b.size() < (size_t{32} << 20)) {
    const std::string w = words[rng() % 12];
    b.insert(b.end(), w.begin(), w.end());
  }
  return b;
}

const Bytes& Input() {
  static const Bytes input = [] {
    const char* name = std::getenv("VORL_PUSH_INPUT");
    if (name == nullptr) return Generated();
    Bytes b;
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "push_bench: cannot open %s\n", name);
      std::exit(1);
    }
    uint8_t buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) != 0) b.insert(b.end(), buffer, buffer + got);
    std::fclose(f);
    return b;
  }();
  return input;
}

const Bytes& Packed() {
  static const Bytes packed = [] {
    const Bytes& in = Input();
    vorl_ctx* ctx = vorl_create();
    Bytes p(vorl_encode_bound_for(ctx, in.size()));
    size_t written = 0;
    if (vorl_encode(ctx, p.data(), p.size(), &written, in.data(), in.size()) != VORL_OK) std::exit(1);
    vorl_free(ctx);
    p.resize(written);
    return p;
  }();
  return packed;
}

void Fail(benchmark::State& state, int status) { state.SkipWithError(vorl_error_message(status)); }

void EncodeOneShot(benchmark::State& state) {
  const Bytes& in = Input();
  vorl_ctx* ctx = vorl_create();
  Bytes out(vorl_encode_bound_for(ctx, in.size()));
  for (auto _ : state) {
    size_t written = 0;
    int status = vorl_encode(ctx, out.data(), out.size(), &written, in.data(), in.size());
    if (status != VORL_OK) Fail(state, status);
    benchmark::DoNotOptimize(written);
  }
  vorl_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

using PushCall = int (*)(vorl_ctx*, vorl_out_buffer*, vorl_in_buffer*, int);

// Pushes `in` through `push` in pieces, draining each output into `out`;
// returns the call's last status, and adds the bytes it gave to *total.
int Pushed(PushCall push, vorl_ctx* ctx, const Bytes& in, Bytes& out, size_t* total) {
  int status = 1;
  for (size_t at = 0; status == 1;) {
    const size_t n = std::min(Piece, in.size() - at);
    vorl_in_buffer i{in.data() + at, n, 0};
    const int end = at + n == in.size();
    do {
      vorl_out_buffer o{out.data(), out.size(), 0};
      status = push(ctx, &o, &i, end);
      *total += o.pos;
    } while (status == 1 && (i.pos < i.size || end));
    at += i.pos;
  }
  return status;
}

// One of the push calls over `in`, counted in the original bytes.
void PushAll(benchmark::State& state, PushCall push, const Bytes& in) {
  vorl_ctx* ctx = vorl_create();
  Bytes out(Piece);
  for (auto _ : state) {
    size_t total = 0;
    int status = Pushed(push, ctx, in, out, &total);
    if (status != VORL_OK) Fail(state, status);
    benchmark::DoNotOptimize(total);
  }
  vorl_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
}

void EncodePush(benchmark::State& state) { PushAll(state, vorl_encode_push, Input()); }

void DecodeOneShot(benchmark::State& state) {
  const Bytes& packed = Packed();
  vorl_ctx* ctx = vorl_create();
  Bytes out(Input().size());
  for (auto _ : state) {
    size_t written = 0;
    int status = vorl_decode(ctx, out.data(), out.size(), &written, packed.data(), packed.size());
    if (status != VORL_OK) Fail(state, status);
    benchmark::DoNotOptimize(written);
  }
  vorl_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
}

void DecodePush(benchmark::State& state) { PushAll(state, vorl_decode_push, Packed()); }

}  // namespace

BENCHMARK(EncodeOneShot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EncodePush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DecodeOneShot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DecodePush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
