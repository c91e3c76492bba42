// The matching stage: segments tile the input and rebuild it from the literal
// bytes alone; copies at the stream's start, across many fragments, along a
// run of identical fragments, at the window's edge and one byte beyond it;
// known long repeats copied almost whole; a digest that always collides makes
// no false copy; and the same segments whatever the sizes of the pieces fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block_support.h"
#include "repeats/repeat_finder.h"

using namespace vorl;

namespace {

using vorltest::Bytes;
using vorltest::Join;
using vorltest::Novel;
using vorltest::Repeat;
using vorltest::Repeated;
using vorltest::Slice;
using vorltest::WithRepeats;
constexpr uint64_t KiB = 1024, MiB = 1024 * 1024;

// Small fragments in a 64 KiB window: dozens of fragments per window.
constexpr RepeatOptions Small{64 * KiB, 256, 1024, 4096};

bool Same(const std::vector<Segment>& a, const std::vector<Segment>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Segment& x, const Segment& y) {
    return x.Destination == y.Destination && x.Length == y.Length && x.Source == y.Source && x.Copy == y.Copy;
  });
}

struct Outcome {
  std::vector<Segment> Segments;
  Bytes Literal;  // the literal segments' bytes, in order
  RepeatStats Stats;
  bool SettledTracked = true;   // after each piece, Settled() was where the segments ended
  std::vector<Bytes> Patterns;  // of the runs, in order
};

void Collect(void* context, const Segment& s, const uint8_t* literal) {
  Outcome& run = *static_cast<Outcome*>(context);
  run.Segments.push_back(s);
  if (!s.Copy) run.Literal.insert(run.Literal.end(), literal, literal + s.Length);
  // A run comes with its pattern, the bytes it repeats; another copy without.
  const uint64_t distance = s.Destination - s.Source;
  if (s.Copy) {
    EXPECT_EQ(literal != nullptr, s.Length > distance);
  }
  if (s.Copy && literal != nullptr) run.Patterns.emplace_back(literal, literal + distance);
}

// Feeds the input in pieces whose sizes cycle through `pieces` (empty: whole).
Outcome Find(const Bytes& input, const RepeatOptions& options, const std::vector<size_t>& pieces = {},
             FragmentDigestFn digest = Xxh3FragmentDigest) {
  Outcome run;
  RepeatFinder finder(options, SegmentSink{Collect, &run}, digest);
  if (!finder.Ready()) {
    ADD_FAILURE() << "the finder did not start";
    return run;
  }
  size_t at = 0;
  for (size_t k = 0; at < input.size(); ++k) {
    size_t n = pieces.empty() ? input.size() : std::min(pieces[k % pieces.size()], input.size() - at);
    finder.Feed(input.data() + at, n);
    at += n;
    uint64_t end = run.Segments.empty() ? 0 : run.Segments.back().Destination + run.Segments.back().Length;
    run.SettledTracked &= finder.Settled() == end && finder.Fed() == at;
  }
  finder.Finish();
  run.Stats = finder.Stats();
  return run;
}

// Checks every invariant of the segments against the input, and rebuilds the
// input from the literal bytes and the copies alone, byte by byte in order
// (a run repeats its own first bytes). Returns the bytes copied.
uint64_t Check(const Bytes& input, const Outcome& run, const RepeatOptions& o) {
  Bytes rebuilt;
  std::vector<bool> literal(input.size(), false);
  uint64_t copied = 0;
  size_t literalAt = 0;
  for (size_t i = 0; i < run.Segments.size(); ++i) {
    const Segment& s = run.Segments[i];
    SCOPED_TRACE("segment " + std::to_string(i) + " at " + std::to_string(s.Destination));
    EXPECT_EQ(s.Destination, rebuilt.size());
    EXPECT_GE(s.Length, 1u);
    if (s.Destination != rebuilt.size() || s.Length == 0 || s.Destination + s.Length > input.size()) return 0;
    if (!s.Copy) {
      EXPECT_LE(s.Length, o.MaxFragment);
      rebuilt.insert(rebuilt.end(), run.Literal.begin() + literalAt, run.Literal.begin() + literalAt + s.Length);
      literalAt += s.Length;
      std::fill(literal.begin() + s.Destination, literal.begin() + s.Destination + s.Length, true);
      continue;
    }
    EXPECT_GT(o.Window, 0u);
    EXPECT_LT(s.Source, s.Destination);
    const uint64_t distance = s.Destination - s.Source;
    EXPECT_LE(distance, o.Window);
    // Only a run's source overlaps its destination, by at most MaxRunDistance.
    if (s.Length > distance) {
      EXPECT_LE(distance, MaxRunDistance);
    }
    if (s.Source >= s.Destination || (s.Length > distance && distance > MaxRunDistance)) return 0;
    for (uint64_t p = s.Source; p < std::min(s.Source + s.Length, s.Destination); ++p) {
      if (!literal[p]) {
        ADD_FAILURE() << "source byte " << p << " is not literal";
        break;
      }
    }
    if (i > 0 && run.Segments[i - 1].Copy) {
      const Segment& prev = run.Segments[i - 1];
      EXPECT_NE(prev.Source + prev.Length, s.Source) << "adjacent copies with consecutive sources";
    }
    for (uint64_t k = 0; k < s.Length; ++k) rebuilt.push_back(rebuilt[s.Source + k]);
    copied += s.Length;
  }
  EXPECT_EQ(literalAt, run.Literal.size());
  EXPECT_TRUE(rebuilt == input) << "the segments do not rebuild the input";
  EXPECT_EQ(copied, run.Stats.CopiedBytes);
  return copied;
}

TEST(RepeatFinder, SegmentsTileTheInputAndRebuildIt) {
  Bytes block = Novel(20 * KiB, 1);
  struct Case {
    const char* Name;
    Bytes Input;
    double CopiedShare;  // at least this share is copied with small fragments
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one byte", {0x41}, 0},
      {"shorter than a fragment", Novel(100, 2), 0},
      {"random", Novel(300 * KiB, 3), 0},
      {"one byte repeated", Bytes(300 * KiB, 0), 0.9},
      {"a block three times", Join({block, Novel(5 * KiB, 4), block, block}), 0.4},
      {"known repeats", WithRepeats(1 * MiB, 64 * KiB, 4 * KiB, 32 * KiB, 5).Data, 0.2},
  };
  const RepeatOptions defaults{64 * KiB, RepeatOptions{}.MinFragment, RepeatOptions{}.AverageFragment,
                               RepeatOptions{}.MaxFragment};
  const RepeatOptions off{0, Small.MinFragment, Small.AverageFragment, Small.MaxFragment};
  for (const Case& c : cases) {
    for (const RepeatOptions& o : {Small, defaults, off}) {
      SCOPED_TRACE(std::string(c.Name) + ", window " + std::to_string(o.Window) + ", average " +
                   std::to_string(o.AverageFragment));
      Outcome run = Find(c.Input, o);
      uint64_t copied = Check(c.Input, run, o);
      if (o.Window == 0 || c.CopiedShare == 0) {
        EXPECT_EQ(copied, 0u);
      }
      if (o.Window == Small.Window && o.AverageFragment == Small.AverageFragment) {
        EXPECT_GE(copied, c.CopiedShare * c.Input.size());
      }
    }
  }
}

TEST(RepeatFinder, RejectsInvalidOptions) {
  const RepeatOptions cases[] = {
      {64 * KiB, 0, 1024, 4096},   {64 * KiB, 1024, 1024, 4096},          {64 * KiB, 256, 4096, 4096},
      {64 * KiB, 256, 4096, 1024}, {64 * KiB, 256, 1024, (1u << 30) + 1}, {(uint64_t{1} << 40) + 1, 256, 1024, 4096},
  };
  for (const RepeatOptions& o : cases) {
    SCOPED_TRACE(std::to_string(o.MinFragment) + " " + std::to_string(o.AverageFragment) + " " +
                 std::to_string(o.MaxFragment));
    EXPECT_FALSE(ValidRepeatOptions(o));
    Outcome run;
    EXPECT_FALSE(RepeatFinder(o, SegmentSink{Collect, &run}).Ready());
  }
  EXPECT_TRUE(ValidRepeatOptions(RepeatOptions{}));
  EXPECT_TRUE(ValidRepeatOptions(Small));
}

// A long repeat is found at the latest after the first boundary that both
// occurrences share, and the fragments after it go on with that copy.
TEST(RepeatFinder, RepeatAcrossManyFragmentsIsOneCopy) {
  Bytes r = Novel(40 * KiB, 6);
  Bytes input = Join({r, Novel(9 * KiB, 7), r, Novel(3 * KiB, 8)});
  Outcome run = Find(input, Small);
  Check(input, run, Small);
  ASSERT_EQ(run.Stats.Copies, 1u);
  auto copy = std::find_if(run.Segments.begin(), run.Segments.end(), [](const Segment& s) { return s.Copy; });
  EXPECT_EQ(copy->Destination - copy->Source, 49 * KiB);
  EXPECT_GE(copy->Length, r.size() - 2 * Small.MaxFragment);
  EXPECT_GE(run.Stats.ContinuedBytes, r.size() - 4 * Small.MaxFragment);
}

// A fragment repeated back to back: each occurrence is a copy of the first
// one (the stream's first fragment), never of the copy just before it, until
// the first is out of the window; then one occurrence is literal again and
// the next ones copy it.
TEST(RepeatFinder, RunOfIdenticalFragmentsCopiesTheLatestLiteral) {
  Bytes random = Novel(16 * KiB, 9);
  Outcome first = Find(random, Small);
  uint64_t c = first.Segments.front().Length;
  ASSERT_LT(c, Small.MaxFragment);
  Bytes f(random.begin(), random.begin() + c);
  size_t n = 3 * Small.Window / c;
  Bytes input;
  for (size_t i = 0; i < n; ++i) input.insert(input.end(), f.begin(), f.end());

  Outcome run = Find(input, Small);
  Check(input, run, Small);
  std::vector<Segment> expected;
  uint64_t literal = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t d = i * c;
    if (i > 0 && d - literal <= Small.Window) {
      expected.push_back({d, c, literal, true});
    } else {
      expected.push_back({d, c, 0, false});
      literal = d;
    }
  }
  ASSERT_GE(std::count_if(expected.begin(), expected.end(), [](const Segment& s) { return !s.Copy; }), 3);
  EXPECT_TRUE(Same(run.Segments, expected));
}

// A repeat at exactly the window's distance is copied; one byte further it
// is not. All other content is novel.
TEST(RepeatFinder, WindowEdge) {
  Bytes r = Novel(40 * KiB, 10);
  for (uint64_t beyond : {0, 1}) {
    SCOPED_TRACE("distance window + " + std::to_string(beyond));
    Bytes gap = Novel(Small.Window - r.size() + beyond, 11);
    Bytes input = Join({r, gap, r, Novel(2 * KiB, 12)});
    Outcome run = Find(input, Small);
    uint64_t copied = Check(input, run, Small);
    if (beyond == 0) {
      EXPECT_GE(copied, r.size() - 2 * Small.MaxFragment);
      for (const Segment& s : run.Segments) {
        if (s.Copy) {
          EXPECT_EQ(s.Destination - s.Source, Small.Window);
        }
      }
    } else {
      EXPECT_EQ(copied, 0u);
    }
  }
}

TEST(RepeatFinder, KnownRepeatsAreAlmostWhollyCopied) {
  RepeatOptions o;
  o.Window = 8 * MiB;
  Repeated input = WithRepeats(40 * MiB, o.Window, 64 * KiB, 4 * MiB, 13);
  ASSERT_GT(input.RepeatedBytes, 5 * MiB);
  Outcome run = Find(input.Data, o, {size_t{1} * MiB});
  uint64_t copied = Check(input.Data, run, o);
  EXPECT_GE(copied, input.RepeatedBytes * 95 / 100);
  EXPECT_LE(copied, input.RepeatedBytes);
}

// A digest of the length alone offers the latest fragment of the same length
// as a candidate, whatever its bytes; the byte check must refuse them all.
FragmentDigest LengthOnly(const uint8_t*, size_t length) { return FragmentDigest{length, 0}; }

TEST(RepeatFinder, WeakDigestMakesNoFalseCopy) {
  // Fragments of 1000 to 1016 bytes, so that lengths coincide often.
  const RepeatOptions narrow{64 * KiB, 1000, 1008, 1016};
  Bytes input = Novel(1 * MiB, 14);
  Outcome run = Find(input, narrow, std::vector<size_t>{}, LengthOnly);
  EXPECT_EQ(Check(input, run, narrow), 0u);
  EXPECT_GT(run.Stats.RefusedMatches, run.Stats.Fragments * 9 / 10);

  // A fragment repeated back to back is still copied, from its first
  // occurrence, the latest literal fragment of its length.
  uint64_t c = run.Segments.front().Length;
  Bytes repeated;
  for (int i = 0; i < 4; ++i) repeated.insert(repeated.end(), input.begin(), input.begin() + c);
  Outcome again = Find(repeated, narrow, std::vector<size_t>{}, LengthOnly);
  EXPECT_EQ(Check(repeated, again, narrow), 3 * c);
  EXPECT_EQ(again.Stats.CopiedFragments, 3u);
}

TEST(RepeatFinder, SegmentsDoNotDependOnPieceSizes) {
  Repeated input = WithRepeats(2 * MiB, 256 * KiB, 8 * KiB, 128 * KiB, 16);
  RepeatOptions o;
  o.Window = 256 * KiB;
  Outcome whole = Find(input.Data, o);
  Check(input.Data, whole, o);
  ASSERT_GT(whole.Stats.Copies, 10u);
  const std::vector<size_t> cuts[] = {{1}, {7, 4093, 1, 65537, 3}, {o.MaxFragment}, {o.MaxFragment + 1, 2}};
  for (const std::vector<size_t>& pieces : cuts) {
    SCOPED_TRACE("first piece " + std::to_string(pieces[0]));
    Outcome cut = Find(input.Data, o, pieces);
    EXPECT_TRUE(Same(cut.Segments, whole.Segments));
    EXPECT_TRUE(cut.Literal == whole.Literal);
    EXPECT_EQ(cut.Stats.Fragments, whole.Stats.Fragments);
    EXPECT_TRUE(cut.SettledTracked);
  }
}

// A window nearly full of literal fragments keeps them findable: the digest
// table has room to spare, so its buckets seldom overflow and evict what a
// repeat of the whole window needs.
TEST(RepeatFinder, WindowFullOfLiteralFragmentsIsCopiedWhenItRepeats) {
  RepeatOptions o;
  o.Window = 4 * MiB;
  Bytes novel = Novel(o.Window - 64 * KiB, 11);
  Bytes input = Join({novel, novel});
  Outcome run = Find(input, o);
  Check(input, run, o);
  EXPECT_GE(run.Stats.CopiedBytes, novel.size() * 95 / 100);
}

// An input known to be shorter than the window keeps a ring of its own
// length only, and finds exactly the same copies of fragments; the match
// table follows the ring, and finds matches as good.
TEST(RepeatFinder, LengthBoundShrinksTheRingNotTheSegments) {
  Repeated input = WithRepeats(2 * MiB, 256 * KiB, 8 * KiB, 128 * KiB, 16);
  RepeatOptions o;
  o.Window = 64 * MiB;
  o.MinMatch = 0;
  Outcome whole = Find(input.Data, o);
  ASSERT_GT(whole.Stats.Copies, 10u);
  RepeatOptions bounded = o;
  bounded.LengthBound = input.Data.size();
  EXPECT_LT(RepeatFinder::MemoryBytes(bounded), RepeatFinder::MemoryBytes(o) - 60 * MiB);
  Outcome cut = Find(input.Data, bounded, {65537, 3});
  EXPECT_TRUE(Same(cut.Segments, whole.Segments));
  EXPECT_TRUE(cut.Literal == whole.Literal);
}

// A run inside a literal fragment is one copy over its own destination: the
// shortest pattern of 1, 2, 4 or 8 bytes, once as literal bytes right before
// it, repeated; the fragments after it go on with it, however far past the
// window. A run shorter than MinRun stays literal.
TEST(RepeatFinder, RunsRepeatTheirFirstPattern) {
  RepeatOptions o;
  o.Window = 64 * KiB;
  struct Case {
    const char* Name;
    Bytes Pattern;
    size_t Times;
    uint64_t Distance;  // 0: no run copied
  };
  const Case cases[] = {
      {"one byte", {7}, 20000, 1},
      {"two bytes", {1, 2}, 10000, 2},
      {"four bytes", {1, 2, 3, 4}, 5000, 4},
      {"eight bytes, two of them alike", {1, 1, 2, 3, 4, 5, 6, 7}, 2500, 8},
      {"a byte, past the window", {0}, 1 * MiB, 1},
      {"shorter than MinRun", {7}, 4000, 0},
  };
  for (const Case& c : cases) {
    for (bool atStart : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (atStart ? ", at the stream's start" : ""));
      const Bytes before = atStart ? Bytes{} : Novel(3000, 21, 26);
      const Bytes input = Join({before, Repeat(c.Pattern, c.Times), Novel(3000, 22, 26)});
      Outcome run = Find(input, o, {4093});
      Check(input, run, o);
      std::vector<Segment> runs;
      for (const Segment& s : run.Segments)
        if (s.Copy) runs.push_back(s);
      if (c.Distance == 0) {
        EXPECT_TRUE(runs.empty());
        continue;
      }
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].Destination - runs[0].Source, c.Distance);
      EXPECT_EQ(runs[0].Source, before.size());
      EXPECT_EQ(runs[0].Destination + runs[0].Length, before.size() + c.Pattern.size() * c.Times);
      ASSERT_EQ(run.Patterns.size(), 1u);
      EXPECT_TRUE(run.Patterns[0] == Slice(c.Pattern, 0, c.Distance));
      EXPECT_EQ(run.Stats.Runs, 1u);
    }
  }
}

// A repeat of earlier literal bytes inside a literal fragment becomes a copy
// from MinMatch bytes on, extended to the repeat's edges; text only from
// TextMinMatch bytes on, and bytes the sink's open block holds already
// only from NearMinMatch on. Each repeat stands alone in novel bytes.
uint64_t OpenBlockAt = 0;
uint64_t BlockStartForTest(void*) { return OpenBlockAt; }

TEST(RepeatFinder, MatchesInsideFragments) {
  RepeatOptions o;
  o.Window = 1 * MiB;
  struct Case {
    const char* Name;
    uint64_t Length;
    unsigned Letters;     // of the repeated bytes: 256 binary, 26 text
    uint64_t BlockStart;  // of the block the repeat falls in
    bool Copied;
  };
  const Case cases[] = {
      {"100 bytes", 100, 256, UINT64_MAX, true},
      {"MinMatch bytes", 32, 256, UINT64_MAX, true},
      {"fewer than MinMatch", 31, 256, UINT64_MAX, false},
      {"2 KiB", 2 * KiB, 256, UINT64_MAX, true},
      {"100 bytes of text", 100, 26, UINT64_MAX, false},
      {"TextMinMatch bytes of text", 512, 26, UINT64_MAX, true},
      {"100 bytes the open block holds", 100, 256, 0, false},
      {"NearMinMatch bytes the open block holds", 512, 256, 0, true},
      {"a run is no match", 1000, 1, UINT64_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The repeat stands among novel bytes, far from its source, which
    // stands among novel bytes too, each in the middle of fragments.
    const Bytes piece = Novel(c.Length, 27, c.Letters);
    const Bytes source = Join({Novel(100 * KiB, 23), piece, Novel(100 * KiB, 24)});
    const Bytes gap = Novel(100 * KiB, 25);
    const Bytes input = Join({source, gap, piece, Novel(20 * KiB, 26)});
    OpenBlockAt = c.BlockStart;
    Outcome run;
    RepeatFinder finder(o, SegmentSink{Collect, &run, BlockStartForTest});
    ASSERT_TRUE(finder.Ready());
    finder.Feed(input.data(), input.size());
    finder.Finish();
    run.Stats = finder.Stats();
    Check(input, run, o);
    std::vector<Segment> copies;
    for (const Segment& s : run.Segments)
      if (s.Copy) copies.push_back(s);
    if (!c.Copied) {
      EXPECT_TRUE(copies.empty());
      continue;
    }
    // The neighbours of a repeat of random bytes match by chance only.
    ASSERT_EQ(copies.size(), 1u);
    const uint64_t at = source.size() + gap.size();
    EXPECT_LE(copies[0].Destination, at);
    EXPECT_GE(copies[0].Destination + copies[0].Length, at + c.Length);
    EXPECT_LE(copies[0].Length, c.Length + 8);
    EXPECT_EQ(copies[0].Destination - copies[0].Source, at - 100 * KiB);
  }
}

}  // namespace
