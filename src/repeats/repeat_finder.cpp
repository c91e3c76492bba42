#include "repeats/repeat_finder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "repeats/gear_hash.h"

namespace vorl {

namespace {

// Hashing starts this many bytes before the shortest fragment's end: the hash
// there is then the same as if every byte had been hashed.
constexpr uint32_t GearSpan = 64;

uint64_t TableEntries(const RepeatOptions& o) {
  if (o.Window == 0) return 0;
  return 2 * ((o.Window + o.MinFragment - 1) / o.MinFragment);
}

uint64_t ReachOf(const RepeatOptions& o) { return std::min(o.Window, o.LengthBound); }

// The ring: the reach and two fragments, rounded up to whole words of the
// map of copied granules.
uint64_t RingSizeOf(const RepeatOptions& o) {
  constexpr uint64_t Unit = 64 * GranuleSize;
  return (ReachOf(o) + 2 * uint64_t{o.MaxFragment} + Unit - 1) / Unit * Unit;
}

uint64_t MatchEntries(const RepeatOptions& o) {
  if (o.Window == 0 || o.MinMatch == 0) return 0;
  return std::max<uint64_t>(ReachOf(o) / MatchSlotSpacing, 1);
}

}  // namespace

bool ValidRepeatOptions(const RepeatOptions& o) {
  return o.Window <= MaxWindow && 1 <= o.MinFragment && o.MinFragment < o.AverageFragment &&
         o.AverageFragment < o.MaxFragment && o.MaxFragment <= MaxFragmentLimit &&
         (o.MinRun == 0 || o.MinRun >= MinRunLimit) && (o.MinMatch == 0 || o.MinMatch >= MatchSpan);
}

uint64_t RepeatFinder::MemoryBytes(const RepeatOptions& o) {
  const uint64_t ring = RingSizeOf(o);
  const uint64_t samples = MatchEntries(o) == 0 ? 0 : uint64_t{o.MaxFragment} * sizeof(Sample);
  return ring + o.MaxFragment + FragmentTable::MemoryBytes(TableEntries(o)) +
         (o.Window == 0 ? 0 : CopiedGranules::MemoryBytes(ring)) + MatchTable::MemoryBytes(MatchEntries(o)) + samples;
}

RepeatFinder::RepeatFinder(const RepeatOptions& options, SegmentSink sink, FragmentDigestFn digest)
    : Options(options),
      Sink(sink),
      Digest(digest),
      Threshold(0),
      Reach(ReachOf(options)),
      RingSize(RingSizeOf(options)),
      Table(ValidRepeatOptions(options) ? TableEntries(options) : 0),
      Copied(ValidRepeatOptions(options) && options.Window != 0 ? RingSize : 0),
      Matches(ValidRepeatOptions(options) ? MatchEntries(options) : 0) {
  if (!ValidRepeatOptions(options)) return;
  // A boundary is then equally likely after each byte past the minimum, one
  // in (Average - Min), so that fragments average Average bytes.
  Threshold = UINT64_MAX / (options.AverageFragment - options.MinFragment);
  Ring.reset(new (std::nothrow) uint8_t[RingSize + options.MaxFragment]);
  if (MatchEntries(options) != 0) Samples.reserve(options.MaxFragment);
  StartFragment(0);
}

bool RepeatFinder::Ready() const { return Ring != nullptr && Table.Ready() && Copied.Ready() && Matches.Ready(); }

void RepeatFinder::StartFragment(uint64_t start) {
  FragmentStart = start;
  ScanPosition = start + (Options.MinFragment > GearSpan ? Options.MinFragment - GearSpan : 0);
  Hash = 0;
}

void RepeatFinder::PutInRing(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    uint64_t at = End % RingSize;
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, RingSize - at));
    std::memcpy(&Ring[at], bytes, n);
    if (!Off()) Copied.Enter(End, End + n);
    if (at < Options.MaxFragment) {
      std::memcpy(&Ring[RingSize + at], bytes, static_cast<size_t>(std::min<uint64_t>(n, Options.MaxFragment - at)));
    }
    End += n;
    bytes += n;
    length -= n;
  }
}

void RepeatFinder::Feed(const uint8_t* bytes, size_t length) {
  assert(Ready() && !Finished);
  while (length > 0) {
    // The ring keeps the window before the fragment being cut: it can take
    // bytes up to 2 * MaxFragment past that fragment's start.
    uint64_t room = FragmentStart + 2 * uint64_t{Options.MaxFragment} - End;
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, room));
    PutInRing(bytes, n);
    while (uint64_t end = NextCut()) CutFragment(end);
    assert(End - FragmentStart < Options.MaxFragment);
    bytes += n;
    length -= n;
  }
}

uint64_t RepeatFinder::NextCut() {
  uint64_t longest = FragmentStart + Options.MaxFragment;
  if (!Off()) {
    uint64_t limit = std::min(End, longest);
    if (ScanPosition < limit) {
      // The bytes from ScanPosition to limit are fewer than MaxFragment, so
      // the ring's mirror keeps them contiguous.
      uint64_t shortest = FragmentStart + Options.MinFragment;
      size_t checkFrom = shortest - 1 > ScanPosition ? static_cast<size_t>(shortest - 1 - ScanPosition) : 0;
      size_t cut = FindGearCut(&Ring[ScanPosition % RingSize], static_cast<size_t>(limit - ScanPosition), checkFrom,
                               Threshold, Hash);
      if (cut != 0) return ScanPosition + cut;
      ScanPosition = limit;
    }
  }
  return End >= longest ? longest : 0;
}

void RepeatFinder::CutFragment(uint64_t end) {
  assert(end > FragmentStart && end - FragmentStart <= Options.MaxFragment);
  uint32_t length = static_cast<uint32_t>(end - FragmentStart);
  const uint8_t* bytes = At(FragmentStart);
  Counts.Fragments += 1;
  if (Off()) {
    Sink.Emit(Sink.Context, Segment{FragmentStart, length, 0, false}, bytes);
    SettledEnd = end;
    StartFragment(end);
    return;
  }

  // The open copy going on through the whole fragment takes it, without a
  // digest: one copy, the longer the better.
  if (HaveOpenCopy && Continues(FragmentStart, end) == end) {
    OpenCopy.Length += length;
    Copied.Mark(FragmentStart, end);
    Counts.ContinuedBytes += length;
    Counts.CopiedBytes += length;
    StartFragment(end);
    return;
  }

  const FragmentDigest digest = Digest(bytes, length);
  bool copy = false;
  uint64_t source = 0;
  if (Table.Find(digest, length, &source) && FragmentStart - source <= Reach) {
    // An entry is an earlier fragment of the same length, so it ends before
    // this one starts; within the window, the ring still holds it.
    assert(source + length <= FragmentStart && source + RingSize >= End);
    copy = std::memcmp(At(source), bytes, length) == 0;
    if (!copy) Counts.RefusedMatches += 1;
  }

  if (copy) {
    Counts.CopiedFragments += 1;
    Counts.CopiedBytes += length;
    Copied.Mark(FragmentStart, end);
    if (HaveOpenCopy && OpenCopy.Source + OpenCopy.Length == source &&
        OpenCopy.Destination + OpenCopy.Length == FragmentStart) {
      OpenCopy.Length += length;
    } else {
      EmitCopy();
      OpenNewCopy(FragmentStart, length, source);
    }
  } else if (ScanLiteral(FragmentStart, end)) {
    Table.Insert(digest, length, FragmentStart);
  }
  StartFragment(end);
}

void RepeatFinder::EmitCopy() {
  if (!HaveOpenCopy) return;
  const Segment& c = OpenCopy;
  // The source is literal bytes, and overlaps the destination only in a run.
  const uint64_t distance = c.Destination - c.Source;
  assert(c.Destination == SettledEnd && c.Length > 0 && c.Source < c.Destination && distance <= Options.Window);
  assert(c.Length <= distance || distance <= MaxRunDistance);
  Sink.Emit(Sink.Context, c, c.Length > distance ? RunPattern : nullptr);
  SettledEnd = c.Destination + c.Length;
  Counts.Copies += 1;
  HaveOpenCopy = false;
}

void RepeatFinder::Recent(uint64_t position, uint64_t length, void (*take)(void*, const uint8_t*, size_t),
                          void* context) const {
  assert(position + length <= End && position + RingSize >= End);
  while (length > 0) {
    uint64_t at = position % RingSize;
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, RingSize - at));
    take(context, &Ring[at], n);
    position += n;
    length -= n;
  }
}

void RepeatFinder::Finish() {
  assert(Ready() && !Finished);
  if (End > FragmentStart) CutFragment(End);
  EmitCopy();
  Finished = true;
  assert(SettledEnd == End);
}

}  // namespace vorl
