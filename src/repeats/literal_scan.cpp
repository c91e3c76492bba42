// The matching stage's scan of a fragment that no earlier fragment repeats:
// what the open copy takes of it, then its runs and its matches with earlier
// literal bytes, each a copy; the rest is literal (repeat_finder.h).
#include <algorithm>
#include <cassert>
#include <cstring>

#include "repeats/gear_hash.h"
#include "repeats/repeat_finder.h"

namespace vorl {

namespace {

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// How many of the first `n` bytes at `a` equal those at `b`, from the first
// on; `b` may lie a few bytes before `a` (a run), both only read.
uint64_t SameBytes(const uint8_t* a, const uint8_t* b, uint64_t n) {
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x != 0) return i + static_cast<uint64_t>(__builtin_ctzll(x)) / 8;
  }
  while (i < n && a[i] == b[i]) i++;
  return i;
}

// How many of the `n` bytes before `a` equal those before `b`, from the last back.
uint64_t SameBytesBack(const uint8_t* a, const uint8_t* b, uint64_t n) {
  uint64_t i = 0;
  while (i < n && a[-1 - static_cast<int64_t>(i)] == b[-1 - static_cast<int64_t>(i)]) i++;
  return i;
}

// A match of 7 in 8 text bytes is text; a fragment of all but 1 in 128 text
// bytes is not searched for matches at all: its matches would be text.
constexpr int TextMatchShift = 3;
constexpr int TextFragmentShift = 7;

// Text: printable ASCII, tab, line ends, and 0, which pads text in records
// (a tar's headers) and which a model predicts as well.
constexpr bool IsText(int b) { return (b >= 0x20 && b < 0x7F) || b == 0 || b == '\t' || b == '\n' || b == '\r'; }

struct TextTable {
  uint8_t Of[256];
};
constexpr TextTable MakeTextTable() {
  TextTable t{};
  for (int b = 0; b < 256; b++) t.Of[b] = IsText(b) ? 1 : 0;
  return t;
}
constexpr TextTable Text = MakeTextTable();

// Whether all but 1 in 2^shift of the bytes are text, or more.
bool MostlyText(const uint8_t* p, uint64_t n, int shift) {
  uint64_t text = 0;
  for (uint64_t i = 0; i < n; i++) text += Text.Of[p[i]];
  return (n - text) << shift <= n;
}

}  // namespace

// Whether a match is taken: from MinMatch bytes on; a match of text, which
// the model predicts well and whose context a copy cuts, only from
// TextMinMatch on; a match of bytes the block's model has seen only from
// NearMinMatch on; a run found as a match as any other run, from MinRun on.
// The text is counted last, for the matches the lengths alone leave open.
bool RepeatFinder::MatchPays(uint64_t start, uint64_t stop, uint64_t source) const {
  const uint64_t n = stop - start;
  if (n > start - source) return Options.MinRun != 0 && n >= std::max(Options.MinRun, Options.MinMatch);
  if (n < Options.MinMatch) return false;
  if (Sink.BlockStart != nullptr && source >= Sink.BlockStart(Sink.Context) && n < Options.NearMinMatch) return false;
  return n >= Options.TextMinMatch || !MostlyText(At(start), n, TextMatchShift);
}

// How far, from `from` (where the open copy ends) up to `limit`, the bytes go
// on repeating the open copy's source: equal bytes whose sources are literal
// bytes, or in a run the copy's own.
uint64_t RepeatFinder::Continues(uint64_t from, uint64_t limit) const {
  const Segment& c = OpenCopy;
  assert(HaveOpenCopy && c.Destination + c.Length == from && limit - from <= Options.MaxFragment);
  const uint64_t distance = c.Destination - c.Source;
  // Sources at or after the destination are the copy's own bytes: a run's,
  // or none for a longer distance.
  if (distance > MaxRunDistance) limit = std::min(limit, c.Destination + distance);
  if (limit <= from) return from;
  const uint64_t literalEnd = std::min(limit - distance, c.Destination);
  if (from - distance < literalEnd) {
    const uint64_t copied = Copied.LiteralUntil(from - distance, literalEnd);
    if (copied < literalEnd) limit = copied + distance;
  }
  if (limit <= from) return from;
  return from + SameBytes(At(from), At(from - distance), limit - from);
}

void RepeatFinder::EmitLiteral(uint64_t from, uint64_t to) {
  if (from == to) return;
  EmitCopy();
  assert(SettledEnd == from);
  Sink.Emit(Sink.Context, Segment{from, to - from, 0, false}, At(from));
  SettledEnd = to;
}

void RepeatFinder::OpenNewCopy(uint64_t destination, uint64_t length, uint64_t source) {
  assert(!HaveOpenCopy);
  OpenCopy = Segment{destination, length, source, true};
  HaveOpenCopy = true;
  const uint64_t distance = destination - source;
  if (distance <= MaxRunDistance) std::memcpy(RunPattern, At(source), distance);
}

// A run through `at` (a multiple of 8, with 16 bytes from it before `end`
// and 8 literal bytes before it): the 24 bytes from at - 8 repeat a pattern
// of 8 bytes, and the run is the longest stretch around `at` repeating the
// shortest pattern of 1, 2, 4 or 8 bytes among them, its first pattern in
// the literal bytes from `literalStart` on, up to `end`. The stretch from
// `literalStart` to `end` lies in one fragment, contiguous in the ring.
bool RepeatFinder::FindRun(uint64_t at, uint64_t literalStart, uint64_t end, uint64_t* start, uint64_t* stop,
                           uint64_t* distance) const {
  const uint8_t* p = At(literalStart) + (at - literalStart);
  const uint64_t w = Load64(p);
  if (w != Load64(p - 8) || w != Load64(p + 8)) return false;
  uint64_t d = 8;
  for (uint64_t shorter : {1, 2, 4})
    if (w == Load64(p - shorter)) {
      d = shorter;
      break;
    }
  *start = at - SameBytesBack(p, p - d, at - d - literalStart);
  *stop = at + SameBytes(p, p - d, end - at);
  *distance = d;
  return true;
}

// A match of the window at `windowStart` with the one at `candidate`,
// extended both ways: back to `literalStart` at most, on to `end` at most,
// its sources literal bytes (or, in a run, its own) in the window's reach.
bool RepeatFinder::FindMatch(uint64_t windowStart, uint64_t candidate, uint64_t literalStart, uint64_t end,
                             uint64_t* start, uint64_t* stop) const {
  if (candidate >= windowStart || windowStart - candidate > Reach) return false;
  const uint64_t distance = windowStart - candidate;
  const uint64_t from = std::max(windowStart, literalStart);
  if (from >= end) return false;
  // The destinations [literalStart, end) and the sources from the farthest
  // back a match may reach are each contiguous in the ring: at most one
  // fragment long.
  const uint64_t farthest = std::min(from - literalStart, from - distance);
  const uint8_t* destination = At(literalStart) + (from - literalStart);
  const uint8_t* source = At(from - distance - farthest) + farthest;
  // Forward, from where the window begins in the literal bytes.
  uint64_t limit = end;
  if (distance > MaxRunDistance) limit = std::min(limit, from + distance);
  const uint64_t literalEnd = std::min(limit - distance, from);
  if (from - distance < literalEnd) {
    const uint64_t copied = Copied.LiteralUntil(from - distance, literalEnd);
    if (copied < literalEnd) limit = copied + distance;
  }
  if (limit <= from) return false;
  const uint64_t to = from + SameBytes(destination, source, limit - from);
  if (to == from) return false;
  // Back, while the sources stay literal.
  uint64_t back = SameBytesBack(destination, source, farthest);
  for (uint64_t k = 1; k <= back; k++)
    if (!Copied.Literal(from - distance - k)) {
      back = k - 1;
      break;
    }
  *start = from - back;
  // Only a run overlaps its own destination.
  *stop = distance > MaxRunDistance ? std::min(to, *start + distance) : to;
  return true;
}

bool RepeatFinder::ScanLiteral(uint64_t from, uint64_t end) {
  uint64_t literalStart = from;  // the first byte not yet settled as a copy or literal
  if (HaveOpenCopy && OpenCopy.Destination + OpenCopy.Length == from) {
    const uint64_t taken = Continues(from, end);
    if (taken > from) {
      OpenCopy.Length += taken - from;
      Copied.Mark(from, taken);
      Counts.ContinuedBytes += taken - from;
      Counts.CopiedBytes += taken - from;
      literalStart = taken;
    }
  }
  const bool whole = literalStart == from;
  const bool runs = Options.MinRun != 0, matches = Options.MinMatch != 0;
  if (!runs && !matches) {
    EmitLiteral(literalStart, end);
    return whole;
  }

  // The sampled windows of the fragment's bytes first, their slots fetched
  // ahead, so that the table's misses overlap; the hash of a window is
  // that of the MatchSpan bytes that end it.
  Samples.clear();
  if (matches && !MostlyText(At(literalStart), end - literalStart, TextFragmentShift)) {
    uint64_t hash = 0;
    for (uint64_t p = literalStart - std::min<uint64_t>(literalStart, MatchSpan); p < literalStart; p++)
      hash = (hash << MatchShift) + Gear.Value[*At(p)];
    const uint8_t* bytes = At(literalStart);
    for (uint64_t p = literalStart; p < end; p++) {
      hash = (hash << MatchShift) + Gear.Value[bytes[p - literalStart]];
      if (Sampled(hash) && p + 1 >= MatchSpan) {
        Samples.push_back({p + 1 - MatchSpan, hash});
        Matches.Prefetch(hash);
      }
    }
  }
  // Then runs and matches in stream order, each from where the last copy ended.
  bool found = false;
  uint64_t at = literalStart, nextRun = runs ? (literalStart + 15) / 8 * 8 : end;
  size_t k = 0;
  for (;;) {
    while (k < Samples.size() && Samples[k].Window + MatchSpan - 1 < at) k++;
    if (nextRun < at) nextRun = (at + 7) / 8 * 8;
    const uint64_t nextMatch = k < Samples.size() ? Samples[k].Window + MatchSpan - 1 : end;
    const uint64_t x = std::min(nextRun, nextMatch);
    if (x >= end) break;
    uint64_t start = 0, stop = 0, source = 0;
    bool take = false;
    if (x == nextRun) {
      nextRun += 8;
      uint64_t distance = 0;
      if (x >= literalStart + 8 && x + 16 <= end && FindRun(x, literalStart, end, &start, &stop, &distance) &&
          stop - start >= Options.MinRun) {
        take = true;
        source = start - distance;
        Counts.Runs += 1;
        Counts.RunBytes += stop - start;
      }
    }
    if (!take && x == nextMatch) {
      const Sample& w = Samples[k++];
      uint64_t candidate = 0;
      if (Matches.Find(w.Hash, w.Window, &candidate) &&
          FindMatch(w.Window, candidate, literalStart, end, &start, &stop) &&
          MatchPays(start, stop, start - (w.Window - candidate))) {
        take = true;
        source = start - (w.Window - candidate);
        Counts.Matches += 1;
        Counts.MatchBytes += stop - start;
      }
      if (w.Window >= literalStart) Matches.Insert(w.Hash, w.Window);
    }
    if (!take) {
      at = x + 1;
      continue;
    }
    EmitLiteral(literalStart, start);
    EmitCopy();
    OpenNewCopy(start, stop - start, source);
    Copied.Mark(start, stop);
    Counts.CopiedBytes += stop - start;
    found = true;
    literalStart = at = stop;
  }
  EmitLiteral(literalStart, end);
  return whole && !found;
}

}  // namespace vorl
