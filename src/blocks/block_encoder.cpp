#include "blocks/block_encoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <new>
#include <system_error>
#include <vector>

#include "blocks/block_builder.h"
#include "blocks/block_coding.h"
#include "blocks/block_flight.h"
#include "blocks/model_trial.h"
#include "blocks/placed_filter.h"
#include "coder/model.h"
#include "frame/block_checks.h"
#include "frame/stream_writer.h"
#include "frame/verbatim_list.h"

namespace vorl {

namespace {

constexpr uint32_t MaxPiece = 1u << 20;  // bytes read at a time into the matching stage

struct EncodeJob : FlightJob {
  uint64_t Index = 0;
  std::unique_ptr<BuiltBlock> Block;
  std::vector<uint8_t> Payload;
  CopyList Copies;  // the block's copies as the record's coding lays them out
  BlockRecord Record;
  BlockCoding Report;
  bool Ok = false;
};

void EncodeJobBlock(const ModelSettings& s, FilterChoice choice, EncodeJob& j) {
  BuiltBlock& b = *j.Block;
  uint32_t length = static_cast<uint32_t>(b.Literal.size());
  // Machine code goes to the model with its call targets made absolute.
  // x86 code's calls and loads keep their targets in the original bytes,
  // whatever the copies take out of them.
  BranchFilter filter = FilterFor(choice, b.Literal.data(), length);
  if (filter == BranchFilter::X86) filter = BranchFilter::X86Placed;
  std::vector<uint8_t> filtered;
  if (filter != BranchFilter::None) {
    filtered = b.Literal;
    ApplyPlacedFilter(filter, filtered.data(), length, b.Copies.data(), b.Copies.size());
  }
  const uint8_t* literal = filter != BranchFilter::None ? filtered.data() : b.Literal.data();
  // Verbatim stretches stay out of the model, which codes the bytes around them.
  std::vector<uint8_t> others, verbatim;
  const uint8_t* modelled = literal;
  uint32_t modelledLength = length;
  if (!b.Verbatim.empty()) {
    SplitVerbatim(b.Verbatim, literal, length, others, verbatim);
    std::vector<uint8_t>().swap(filtered);  // split, the filtered bytes are not needed any more
    modelled = others.data();
    modelledLength = static_cast<uint32_t>(others.size());
  }
  // A model that does not make the bytes smaller gives way to the bytes
  // themselves: found from a sample where it can be, else after the model.
  bool stored = modelledLength == 0 || !WorthModelling(s, modelled, modelledLength);
  if (stored) {
    j.Ok = true;
  } else {
    j.Ok = EncodeBlock(s, modelled, modelledLength, j.Payload, FlightJob::CountProgress, static_cast<FlightJob*>(&j),
                       j.Report);
    if (j.Ok && !b.Verbatim.empty()) {
      std::vector<uint8_t>().swap(others);
      j.Payload = VerbatimPayload(b.Verbatim, j.Payload, verbatim);
    }
    stored = j.Ok && j.Payload.size() >= length;
  }
  if (stored) j.Payload.swap(b.Literal);
  j.Copies = CodeCopyList(CopyCodingCompact, b.Copies.data(), b.Copies.size(), b.Start);
  if (j.Ok)
    j.Record = DescribeBlock(length, b.Copies.data(), b.Copies.size(), j.Copies, j.Payload.data(), j.Payload.size(),
                             b.OriginalChecksum, stored, stored ? 0 : static_cast<uint8_t>(filter),
                             !stored && !b.Verbatim.empty());
  j.Settle(b.OriginalLength);
  std::vector<uint8_t>().swap(b.Literal);
  j.Kept = j.Payload.size() + j.Copies.Bytes.size();
}

void Hold(void* ready, std::unique_ptr<BuiltBlock> block) {
  static_cast<std::deque<std::unique_ptr<BuiltBlock>>*>(ready)->push_back(std::move(block));
}

// Whole MiB, rounded up; sums saturate, so that a figure a header states
// wrongly shows as huge rather than wrapping round to a small one.
unsigned long long MiBUp(uint64_t bytes) {
  return static_cast<unsigned long long>((bytes >> 20) + ((bytes & ((1u << 20) - 1)) != 0 ? 1 : 0));
}
unsigned long long SumMiB(uint64_t a, uint64_t b) {
  unsigned long long x = MiBUp(a), y = MiBUp(b);
  return x > ULLONG_MAX - y ? ULLONG_MAX : x + y;
}

// The stream header of the options: its blocks' one option set, and the
// input's length when it is known.
StreamHeader HeaderOf(const BlockOptions& o) {
  StreamHeader h;
  h.BlockSize = o.BlockSize;
  h.MemLimitMb = static_cast<uint16_t>(o.Model.MemLimitMb);
  h.Window = o.Repeats.Window;
  h.OriginalLength = o.InputLength;
  OptionSet set;
  set.MaxOrder1 = o.Model.MaxOrder1;
  set.MaxOrder2 = o.Model.MaxOrder2;
  set.sMaxOrder1 = static_cast<uint16_t>(o.Model.sMaxOrder1);
  set.NoPathCompression = o.Model.NoPathCompression;
  h.OptionSets.push_back(set);
  return h;
}

// The most literal bytes one block of this input may hold.
uint64_t LargestBlock(const BlockOptions& o) { return std::min<uint64_t>(o.BlockSize, o.InputLength); }

// The repeat stage of the options: an input of known length needs no more
// of the window than itself.
RepeatOptions RepeatsOf(const BlockOptions& o) {
  RepeatOptions repeats = o.Repeats;
  repeats.LengthBound = std::min(repeats.LengthBound, o.InputLength);
  return repeats;
}

}  // namespace

bool CheckEncoding(const BlockOptions& o, Failure& failure) {
  return ModelHoldsBlocks(o, failure) && CheckStageBudget(o.Budget, RepeatFinder::MemoryBytes(RepeatsOf(o)),
                                                          BlockNeed(o.Model, LargestBlock(o)), failure);
}

bool ModelHoldsBlocks(const BlockOptions& o, Failure& failure) {
  const ModelSettings& m = o.Model;
  if (ModelSetUpBytes(m.MaxOrder1, m.MaxOrder2, m.sMaxOrder1, !m.NoPathCompression, LargestBlock(o)) <
      uint64_t{m.MemLimitMb} << 20)
    return true;
  Fail(failure, StatusFileError, "Specified memory limit is too small even for required static arrays.");
  return false;
}

bool CheckBudget(uint64_t budget, uint64_t need, Failure& failure) {
  if (budget >= need) return true;
  FailFormatted(failure, StatusFileError, "\nMemory budget of %llu MiB is below the %llu MiB that one block needs.",
                static_cast<unsigned long long>(budget >> 20), MiBUp(need));
  return false;
}

bool CheckStageBudget(uint64_t budget, uint64_t stage, uint64_t need, Failure& failure) {
  if (budget >= stage && budget - stage >= need) return true;
  if (budget >= need) {
    FailFormatted(failure, StatusFileError,
                  "\nMemory budget of %llu MiB is below the %llu MiB that one block and the long-repeat window of "
                  "%llu MiB need.",
                  static_cast<unsigned long long>(budget >> 20), SumMiB(stage, need), MiBUp(stage));
    return false;
  }
  return CheckBudget(budget, stage > UINT64_MAX - need ? UINT64_MAX : stage + need, failure);
}

bool CheckWindowBudget(uint64_t budget, uint64_t window, uint64_t need, Failure& failure) {
  if (window == 0) return CheckBudget(budget, need, failure);
  if (budget >= window && budget - window >= need) return true;
  FailFormatted(failure, StatusFileError,
                "\nMemory budget of %llu MiB is below the %llu MiB that one block and the window of %llu MiB of "
                "restored bytes need; decoding into a file needs no window.",
                static_cast<unsigned long long>(budget >> 20), SumMiB(window, need), MiBUp(window));
  return false;
}

namespace {

bool EncodeInFlight(const BlockOptions& o, ByteSource& in, ByteSink& out, const BlockEvents& events,
                    BlockTotals& totals, Failure& failure) {
  // The window comes out of the budget first; the blocks share the rest.
  if (!CheckEncoding(o, failure)) return false;
  const RepeatOptions repeats = RepeatsOf(o);
  const uint64_t window = RepeatFinder::MemoryBytes(repeats);
  totals = BlockTotals{};
  std::deque<std::unique_ptr<BuiltBlock>> ready;
  BlockBuilder builder(o.BlockSize, o.RandomRun, Hold, &ready);
  BlockBuilder::Link link{&builder, nullptr};
  RepeatFinder finder(repeats, SegmentSink{BlockBuilder::Emit, &link, BlockBuilder::OpenStart});
  link.Finder = &finder;
  if (!finder.Ready()) {
    Fail(failure, RefusedMemory);
    return false;
  }

  FrameWriter writer;
  std::vector<uint8_t> head = StartStream(writer, HeaderOf(o));
  PutBytes(out, head.data(), head.size());

  std::atomic<uint64_t> done{0};
  std::atomic<bool> cancelled{false};  // outlives the flight, whose blocks read it
  uint64_t shown = 0;
  std::vector<uint64_t> memory;
  std::vector<uint8_t> piece(o.BlockSize < MaxPiece ? o.BlockSize : MaxPiece);
  Flight<EncodeJob> flight(o.Threads, o.Budget - window);
  bool ended = false;
  uint64_t started = 0, read = 0;
  const ModelSettings model = o.Model;
  std::unique_lock<std::mutex> held(flight.Lock());
  for (;;) {
    // Write what is coded, in order; the threads go on meanwhile.
    while (EncodeJob* j = flight.Writable()) {
      if (j->MemoryRefused || !j->Ok) {
        if (j->MemoryRefused) Fail(j->Report.Result, RefusedMemory);
        failure = j->Report.Result;
        FinishSink(out);
        return false;
      }
      held.unlock();
      const BuiltBlock& b = *j->Block;
      uint8_t record[MaxBlockRecordSize];
      AppendBlock(writer, j->Record, record);
      PutBytes(out, record, BlockRecordSize(FormatVersion));
      PutBytes(out, j->Copies.Bytes.data(), j->Copies.Bytes.size());
      PutBytes(out, j->Payload.data(), j->Payload.size());
      TallyWritten(totals, memory,
                   DoneOf(j->Index, totals.OriginalBytes, j->Record, j->Report.PathCuts,
                          static_cast<uint32_t>(b.Copies.size()), j->Report.Figures),
                   events);
      held.lock();
      flight.Written();
      if (out.Failed) {
        Fail(failure, OutputNotWritten);
        return false;
      }
    }
    // Start the blocks the stage has cut; read more only when one can start.
    const uint64_t literal = ready.empty() ? LargestBlock(o) : ready.front()->Literal.size();
    const uint64_t need = BlockNeed(o.Model, literal);
    // Beside its model: its literal bytes and a payload about as large.
    const uint64_t addressNeed = BlockAddressNeed(o.Model, literal, 2 * literal);
    if (flight.CanStart(need, addressNeed)) {
      if (!ready.empty()) {
        auto job = std::make_unique<EncodeJob>();
        job->Block = std::move(ready.front());
        ready.pop_front();
        job->Index = started++;
        job->Need = need;
        job->AddressNeed = addressNeed;
        job->Done = &done;
        job->Stop = &cancelled;
        held.unlock();
        const FilterChoice filter = o.Filter;
        flight.Start(std::move(job), [model, filter](EncodeJob& j) { EncodeJobBlock(model, filter, j); });
        held.lock();
        continue;
      }
      if (!ended) {
        // A stated length is read exactly: the header has promised it.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), o.InputLength - read));
        held.unlock();
        size_t got = GetBytes(in, piece.data(), want);
        if (got > 0) finder.Feed(piece.data(), got);
        read += got;
        const bool shortened = o.InputLength != UnknownLength && got < want;
        if (got < want || read == o.InputLength) {
          finder.Finish();
          builder.Finish();
          ended = true;
        }
        held.lock();
        if (in.Failed) {
          Fail(failure, InputNotRead);
          return false;
        }
        if (shortened) {
          Fail(failure, InputShortened);
          return false;
        }
        continue;
      }
    }
    if (ended && ready.empty() && flight.Empty()) break;
    if (!WaitOrEndCancelled(flight, held, done, shown, events, cancelled, out, failure)) return false;
  }
  held.unlock();
  std::vector<uint8_t> end = FinishStream(writer);
  PutBytes(out, end.data(), end.size());
  totals.PackedBytes = writer.PackedSize;
  totals.ThreadsRan = flight.MostRunning();
  totals.WorkMs = flight.WorkMilliseconds();
  totals.SlowestMs = flight.SlowestMilliseconds();
  totals.PeakMemory = PeakInFlight(memory, totals.ThreadsRan) + window;
  if (!FinishSink(out)) {
    Fail(failure, OutputNotWritten);
    return false;
  }
  return true;
}

}  // namespace

bool EncodeBlocks(const BlockOptions& o, ByteSource& in, ByteSink& out, const BlockEvents& events, BlockTotals& totals,
                  Failure& failure) {
  return GuardedRun(out, failure, [&] { return EncodeInFlight(o, in, out, events, totals, failure); });
}

}  // namespace vorl
