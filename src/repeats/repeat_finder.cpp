#include "repeats/repeat_finder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "repeats/gear_hash.h"

namespace {

// Hashing starts this many bytes before the shortest fragment's end: the hash
// there is then the same as if every byte had been hashed.
constexpr uint32_t GearSpan = 64;

uint64_t TableEntries(const RepeatOptions& o) {
  if (o.Window == 0) return 0;
  return 2 * ((o.Window + o.MinFragment - 1) / o.MinFragment);
}

uint64_t ReachOf(const RepeatOptions& o) { return std::min(o.Window, o.LengthBound); }

}  // namespace

bool ValidRepeatOptions(const RepeatOptions& o) {
  return o.Window <= MaxWindow && 1 <= o.MinFragment && o.MinFragment < o.AverageFragment &&
         o.AverageFragment < o.MaxFragment && o.MaxFragment <= MaxFragmentLimit;
}

uint64_t RepeatFinder::MemoryBytes(const RepeatOptions& o) {
  return ReachOf(o) + 3 * uint64_t{o.MaxFragment} + FragmentTable::MemoryBytes(TableEntries(o));
}

RepeatFinder::RepeatFinder(const RepeatOptions& options, SegmentSink sink, FragmentDigestFn digest)
    : Options(options),
      Sink(sink),
      Digest(digest),
      Threshold(0),
      Reach(ReachOf(options)),
      RingSize(Reach + 2 * uint64_t{options.MaxFragment}),
      Table(ValidRepeatOptions(options) ? TableEntries(options) : 0) {
  if (!ValidRepeatOptions(options)) return;
  // A boundary is then equally likely after each byte past the minimum, one
  // in (Average - Min), so that fragments average Average bytes.
  Threshold = UINT64_MAX / (options.AverageFragment - options.MinFragment);
  Ring.reset(new (std::nothrow) uint8_t[RingSize + options.MaxFragment]);
  StartFragment(0);
}

bool RepeatFinder::Ready() const { return Ring != nullptr && Table.Ready(); }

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
  const uint8_t* bytes = &Ring[FragmentStart % RingSize];
  Counts.Fragments += 1;

  FragmentDigest digest{0, 0};
  bool copy = false;
  uint64_t source = 0;
  if (!Off()) {
    digest = Digest(bytes, length);
    if (Table.Find(digest, length, &source) && FragmentStart - source <= Reach) {
      // An entry is an earlier fragment of the same length, so it ends before
      // this one starts; within the window, the ring still holds it.
      assert(source + length <= FragmentStart && source + RingSize >= End);
      copy = std::memcmp(&Ring[source % RingSize], bytes, length) == 0;
      if (!copy) Counts.RefusedMatches += 1;
    }
  }

  if (copy) {
    Counts.CopiedFragments += 1;
    Counts.CopiedBytes += length;
    if (HaveOpenCopy && OpenCopy.Source + OpenCopy.Length == source) {
      assert(OpenCopy.Destination + OpenCopy.Length == FragmentStart);
      OpenCopy.Length += length;
    } else {
      EmitCopy();
      OpenCopy = Segment{FragmentStart, length, source, true};
      HaveOpenCopy = true;
    }
  } else {
    EmitCopy();
    assert(SettledEnd == FragmentStart);
    Sink.Emit(Sink.Context, Segment{FragmentStart, length, 0, false}, bytes);
    SettledEnd = end;
    if (!Off()) Table.Insert(digest, length, FragmentStart);
  }
  StartFragment(end);
}

void RepeatFinder::EmitCopy() {
  if (!HaveOpenCopy) return;
  const Segment& c = OpenCopy;
  // The source is literal fragments and the destination copied ones, so the
  // two cannot overlap however many fragments the copy has gathered.
  assert(c.Destination == SettledEnd && c.Length > 0);
  assert(c.Source + c.Length <= c.Destination && c.Destination - c.Source <= Options.Window);
  Sink.Emit(Sink.Context, c, nullptr);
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
