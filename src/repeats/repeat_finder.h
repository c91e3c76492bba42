// The matching stage: finds content that repeats within a window of earlier
// input and turns it into copies, before anything is modelled.
//
// The input arrives in pieces of any size. It is cut into content-defined
// fragments (gear_hash.h): a boundary follows a byte whose rolling hash is
// below a threshold, no sooner than MinFragment bytes after the previous
// boundary, and at MaxFragment bytes at the latest; the threshold makes the
// mean length AverageFragment. Each fragment, in order:
// - is taken by the open copy (the last one found, not yet emitted) when its
//   bytes go on repeating that copy's source from where it stands;
// - else becomes a copy of an earlier fragment that was stored literally,
//   no more than Window bytes back, whose digest and length match and whose
//   bytes are confirmed equal; consecutive such fragments with consecutive
//   sources are one copy;
// - else is scanned: its bytes, after what the open copy takes of them, hold
//   runs (a pattern of 1, 2, 4 or 8 bytes repeated, MinRun bytes or more,
//   after a first pattern of literal bytes) and matches (MinMatch bytes or
//   more that repeat earlier literal bytes within the window, found through
//   sampled windows of MatchSpan bytes, match_table.h); each becomes a copy
//   and the rest stays literal. A fragment that stays wholly literal is
//   entered in the digest table.
// A copy's source may overlap its own destination when its distance d - s is
// at most MaxRunDistance: it repeats its first d - s source bytes, a run.
//
// The stage emits, in stream order, segments that tile the input exactly:
// - a literal segment holds literal bytes, handed to the sink with it (valid
//   during the call only);
// - a copy segment {Destination d, Length L, Source s} says that bytes
//   [d, d + L) equal bytes [s, s + L), taken in order.
//
// Invariants, for every segment emitted:
// - its Destination is where the previous segment ended (0 for the first);
//   its Length is at least 1; after Finish() the segments end at Fed();
// - a copy has s < d and d - s <= Window; s + L <= d unless d - s <=
//   MaxRunDistance (a run), whose pattern [s, d) is handed to the sink with it;
// - a copy's source, [s, min(s + L, d)), lies in literal segments only:
//   copies never chain;
// - a literal segment is at most MaxFragment long;
// - the segments depend on the input's bytes and the options only, never on
//   how the input was cut into pieces.
//
// Memory: a ring of Window + 3 * MaxFragment bytes (the window, the fragment
// being cut, room for the next piece and a mirror of the ring's first
// MaxFragment bytes behind its end, so that any fragment is contiguous), a
// map of the copied bytes in it (1/64 byte per byte, copied_granules.h), a
// digest table of 16-byte slots, a power of two of them and at least two per
// MinFragment bytes of window: less than 64 / MinFragment bytes per window
// byte (with the defaults and a 256 MiB window, 8 MiB: 1/32 byte per byte),
// and a match table of 8-byte slots, one per 16 bytes of the reach (half a
// byte per byte: 128 MiB for a 256 MiB window), with the sampled windows of
// one fragment.
// A window full of literal fragments then fills a quarter of the digest
// slots at most, and its 4-way buckets seldom overflow: with one slot per
// MinFragment, a random 7.5 MB stretch repeated whole in an 8 MiB window was
// 89 % copied, the overflowing buckets evicting the very fragments the repeat
// needed; with two it is 98 %.
// A window of 0 turns the stage off: every fragment is literal, cut every
// MaxFragment bytes, and there are no tables.
//
// The stage is sequential: one instance per stream, no threads, no I/O.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "repeats/copied_granules.h"
#include "repeats/fragment_table.h"
#include "repeats/match_table.h"

namespace vorl {

struct RepeatOptions {
  uint64_t Window = 256u << 20;  // how far back a copy's source may start; 0: off
  // Measured on a tar of real files: a 2 KiB average copies nearly all of
  // its repeated files, and a minimum of three quarters of the average, by
  // narrowing the spread of lengths, loses less at a repeat's two ends.
  uint32_t MinFragment = 1536;
  uint32_t AverageFragment = 2048;
  uint32_t MaxFragment = 8192;
  // The input is known to be no longer than this (a regular file's size), so
  // the ring need not keep more of the window. The copies found do not depend
  // on it, as long as the input keeps to it; past it, sources farther back
  // than this are not looked for.
  uint64_t LengthBound = UINT64_MAX;
  // Inside literal fragments: runs of at least MinRun bytes and matches of
  // at least MinMatch bytes become copies; 0 turns either off.
  uint32_t MinRun = 4096;
  uint32_t MinMatch = 32;
  uint32_t NearMinMatch = 512;
  uint32_t TextMinMatch = 512;
};

// 1 <= MinFragment < AverageFragment < MaxFragment <= MaxFragmentLimit,
// Window <= MaxWindow, MinRun 0 or from MinRunLimit, MinMatch 0 or from
// MatchSpan (runs and matches are found within a fragment: longer minimums
// than it find none).
constexpr uint32_t MaxFragmentLimit = 1u << 30;
constexpr uint64_t MaxWindow = uint64_t{1} << 40;
constexpr uint32_t MinRunLimit = 16;
// The longest pattern a copy over its own destination repeats: within every
// block's literal room, which a run cut by a block's end takes again.
constexpr uint64_t MaxRunDistance = 256;
bool ValidRepeatOptions(const RepeatOptions& options);

struct Segment {
  uint64_t Destination;  // offset of the segment's first byte in the stream
  uint64_t Length;
  uint64_t Source;  // a copy's source offset; 0 for a literal segment
  bool Copy;
};

// Receives each segment as it is settled; `literal` points at a literal
// segment's bytes, at a run's pattern (its first d - s bytes, which it
// repeats), and is null for another copy.
struct SegmentSink {
  void (*Emit)(void* context, const Segment& segment, const uint8_t* literal);
  void* Context;
  // Where the block that takes the next segments begins, as a stream offset,
  // if the sink cuts blocks: a match whose source lies after it repeats bytes
  // that the block's model has seen, and is taken only from NearMinMatch
  // bytes on; UINT64_MAX when no model will have seen any source.
  uint64_t (*BlockStart)(void* context) = nullptr;
};

struct RepeatStats {
  uint64_t Fragments = 0;
  uint64_t CopiedFragments = 0;  // copies of earlier fragments, whole
  uint64_t CopiedBytes = 0;      // all that copies restore
  uint64_t Copies = 0;           // copy segments emitted
  uint64_t RefusedMatches = 0;   // digest and length matched, the bytes did not
  uint64_t Runs = 0, RunBytes = 0;
  uint64_t Matches = 0, MatchBytes = 0;  // found inside literal fragments
  uint64_t ContinuedBytes = 0;           // taken by an open copy going on
};

class RepeatFinder {
 public:
  // Ready() is false when the options are not valid or the memory could not
  // be had; then nothing else may be called.
  RepeatFinder(const RepeatOptions& options, SegmentSink sink, FragmentDigestFn digest = Xxh3FragmentDigest);
  bool Ready() const;

  // Takes the next `length` bytes of the stream; emits the segments that they
  // settle. Not after Finish().
  void Feed(const uint8_t* bytes, size_t length);
  // Ends the stream: the bytes still pending become the last fragment, and
  // every segment is emitted.
  void Finish();

  uint64_t Fed() const { return End; }
  // Hands the stream's bytes [position, position + length) to `take`, in one
  // or two pieces: any stretch of the last Window + 2 * MaxFragment bytes fed.
  // A copy's bytes while it is being emitted are, unless it is a run: its
  // length is at most its distance, at most Window, and fewer than
  // 2 * MaxFragment bytes follow it.
  void Recent(uint64_t position, uint64_t length, void (*take)(void* context, const uint8_t* bytes, size_t n),
              void* context) const;
  // Where the emitted segments end. The bytes after it are the fragment being
  // cut (fewer than MaxFragment) and, before it, a copy that a following
  // fragment may still extend.
  uint64_t Settled() const { return SettledEnd; }
  const RepeatStats& Stats() const { return Counts; }

  // The memory the stage takes with these options, ring and tables.
  static uint64_t MemoryBytes(const RepeatOptions& options);

  struct Sample {
    uint64_t Window;  // its first byte
    uint64_t Hash;
  };

 private:
  bool Off() const { return Options.Window == 0; }
  void PutInRing(const uint8_t* bytes, size_t length);
  uint64_t NextCut();
  void CutFragment(uint64_t end);
  void StartFragment(uint64_t start);
  void EmitCopy();
  const uint8_t* At(uint64_t position) const { return &Ring[position % RingSize]; }

  // The scan of literal fragments (literal_scan.cpp).
  uint64_t Continues(uint64_t from, uint64_t limit) const;
  bool ScanLiteral(uint64_t from, uint64_t end);
  bool MatchPays(uint64_t start, uint64_t stop, uint64_t source) const;
  void EmitLiteral(uint64_t from, uint64_t to);
  void OpenNewCopy(uint64_t destination, uint64_t length, uint64_t source);
  bool FindRun(uint64_t at, uint64_t literalStart, uint64_t end, uint64_t* start, uint64_t* stop,
               uint64_t* distance) const;
  bool FindMatch(uint64_t windowStart, uint64_t candidate, uint64_t literalStart, uint64_t end, uint64_t* start,
                 uint64_t* stop) const;

  RepeatOptions Options;
  SegmentSink Sink;
  FragmentDigestFn Digest;
  uint64_t Threshold;  // a boundary follows a byte whose hash is below it

  // Stream position p is held at Ring[p % RingSize] for the last RingSize
  // positions before End, and Ring[RingSize + i] == Ring[i] for i < MaxFragment.
  std::unique_ptr<uint8_t[]> Ring;
  uint64_t Reach;  // how far back a source is looked for: the window, or less when the input is shorter
  uint64_t RingSize;
  FragmentTable Table;
  CopiedGranules Copied;  // over the ring
  MatchTable Matches;

  uint64_t End = 0;            // bytes fed so far
  uint64_t FragmentStart = 0;  // first byte of the fragment being cut
  uint64_t ScanPosition = 0;   // next byte to hash
  uint64_t Hash = 0;           // the rolling hash up to ScanPosition
  Segment OpenCopy{0, 0, 0, true};
  bool HaveOpenCopy = false;
  uint8_t RunPattern[MaxRunDistance];  // an open run's first d - s bytes
  std::vector<Sample> Samples;         // of the fragment being scanned, MaxFragment at most
  uint64_t SettledEnd = 0;
  bool Finished = false;
  RepeatStats Counts;
};

}  // namespace vorl
