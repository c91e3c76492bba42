/*
 * Turns an input stream into packed blocks. The calling thread reads pieces, the repeat finder and
 * block builder cut them into literals and copies, pool threads code the literals, and the calling
 * thread writes the results in block order. One loop prefers writing, then starting a block, then
 * reading, and waits when none of these is possible. The flight's lock covers the hand-over of
 * jobs and is released around reading, writing and starting. The budget check must come first,
 * because the flight's share is found by subtracting the window from the budget.
 */
#include "blocks/block_encoder.h"

#include <atomic>
#include <deque>
#include <vector>

#include "blocks/block_builder.h"
#include "blocks/block_coding.h"
#include "blocks/block_flight.h"
#include "frame/block_checks.h"
#include "frame/stream_writer.h"

namespace {

constexpr uint32_t MaxPiece = 1u << 20;  // bytes read at a time into the matching stage

// Belongs to its pool thread until Coded is set under the lock; the writing loop then reads it
// without locking.
struct EncodeJob : FlightJob {
  uint64_t Index = 0;
  std::unique_ptr<BuiltBlock> Block;
  std::vector<uint8_t> Payload;
  BlockRecord Record;
  BlockCoding Report;
  bool Ok = false;
};

void EncodeJobBlock(const ModelSettings& s, EncodeJob& j) {
  BuiltBlock& b = *j.Block;
  uint32_t length = static_cast<uint32_t>(b.Literal.size());
  j.Ok = EncodeBlock(s, b.Literal.data(), length, j.Payload, FlightJob::CountProgress, static_cast<FlightJob*>(&j),
                     j.Report);
  // On failure Record keeps its defaults, and the writing loop stops at this job before using it.
  if (j.Ok)
    j.Record =
        DescribeBlock(length, b.Copies.data(), b.Copies.size(), j.Payload.data(), j.Payload.size(), b.OriginalChecksum);
  // Progress counts original bytes, so the bytes restored by copies are added here with the
  // uncounted literals.
  j.Settle(b.OriginalLength);
  // Swapping with an empty vector gives the memory back, which clear() need not do. From here on
  // the literal length is found in Record.
  std::vector<uint8_t>().swap(b.Literal);
  j.Kept = j.Payload.size() + b.Copies.size() * CopyEntrySize;
}

void Hold(void* ready, std::unique_ptr<BuiltBlock> block) {
  static_cast<std::deque<std::unique_ptr<BuiltBlock>>*>(ready)->push_back(std::move(block));
}

// Needs round up while budgets are shifted down, so a budget one byte short of 160 MiB is reported
// as 159 against 160.
unsigned long long MiBUp(uint64_t bytes) { return static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20); }

}  // namespace

bool CheckBudget(uint64_t budget, uint64_t need, Failure& failure) {
  if (budget >= need) return true;
  FailFormatted(failure, StatusFileError, "\nMemory budget of %llu MiB is below the %llu MiB that one block needs.",
                static_cast<unsigned long long>(budget >> 20), MiBUp(need));
  return false;
}

bool CheckStageBudget(uint64_t budget, uint64_t stage, uint64_t need, Failure& failure) {
  // Comparing with the stage first keeps the unsigned subtraction from wrapping.
  if (budget >= stage && budget - stage >= need) return true;
  if (budget >= need) {
    FailFormatted(failure, StatusFileError,
                  "\nMemory budget of %llu MiB is below the %llu MiB that one block and the long-repeat window of "
                  "%llu MiB need.",
                  static_cast<unsigned long long>(budget >> 20), MiBUp(stage) + MiBUp(need), MiBUp(stage));
    return false;
  }
  // The budget is below the block's need alone, so the larger sum is refused as well.
  return CheckBudget(budget, stage + need, failure);
}

bool CheckWindowBudget(uint64_t budget, uint64_t window, uint64_t need, Failure& failure) {
  if (window == 0) return CheckBudget(budget, need, failure);
  if (budget >= window && budget - window >= need) return true;
  FailFormatted(failure, StatusFileError,
                "\nMemory budget of %llu MiB is below the %llu MiB that one block and the window of %llu MiB of "
                "restored bytes need; decoding into a file needs no window.",
                static_cast<unsigned long long>(budget >> 20), MiBUp(window) + MiBUp(need), MiBUp(window));
  return false;
}

bool EncodeBlocks(const BlockOptions& o, ByteSource& in, ByteSink& out, const BlockEvents& events, BlockTotals& totals,
                  Failure& failure) {
  // The window comes out of the budget first; the blocks share the rest.
  const uint64_t window = RepeatFinder::MemoryBytes(o.Repeats);
  const uint64_t need = BlockNeed(o.Model.MemLimitMb);
  if (!CheckStageBudget(o.Budget, window, need, failure)) return false;
  totals = BlockTotals{};
  std::deque<std::unique_ptr<BuiltBlock>> ready;
  BlockBuilder builder(o.BlockSize, Hold, &ready);
  BlockBuilder::Link link{&builder, nullptr};
  RepeatFinder finder(o.Repeats, SegmentSink{BlockBuilder::Emit, &link});
  // The finder is built with a pointer to the link, so its own address can be filled in only now,
  // before the first Feed.
  link.Finder = &finder;
  if (!finder.Ready()) {
    Fail(failure, StatusBadHeader, "\nNewMAllocBlock: malloc returned NULL.");
    return false;
  }

  FrameWriter writer;
  StreamHeader header;
  header.BlockSize = o.BlockSize;
  header.MemLimitMb = static_cast<uint16_t>(o.Model.MemLimitMb);
  // The decoder sizes its history from this window, and its need per block from the memory limit
  // above.
  header.Window = o.Repeats.Window;
  uint8_t head[StreamHeaderSize];
  StartStream(writer, header, head);
  PutBytes(out, head, sizeof head);

  std::atomic<uint64_t> done{0};
  uint64_t shown = 0;
  std::vector<uint64_t> memory;
  std::vector<uint8_t> piece(o.BlockSize < MaxPiece ? o.BlockSize : MaxPiece);
  // Cannot wrap, since CheckStageBudget passed. What remains holds at least one block, so an empty
  // flight can always start one.
  Flight<EncodeJob> flight(o.Threads, o.Budget - window);
  bool ended = false;
  uint64_t started = 0;
  const ModelSettings model = o.Model;
  // Declared after the flight so that an early return releases the lock before the flight's
  // destructor takes it to wait for running blocks.
  std::unique_lock<std::mutex> held(flight.Lock());
  for (;;) {
    // Write what is coded, in order; the threads go on meanwhile.
    while (EncodeJob* j = flight.Writable()) {
      if (!j->Ok) {
        failure = j->Report.Result;
        FinishSink(out);
        return false;
      }
      // The job stays valid without the lock, because this thread alone removes jobs from the
      // flight.
      held.unlock();
      const BuiltBlock& b = *j->Block;
      uint8_t record[BlockRecordSize];
      AppendBlock(writer, j->Record, record);
      PutBytes(out, record, sizeof record);
      std::vector<uint8_t> copies(b.Copies.size() * CopyEntrySize);
      SerializeCopyList(b.Copies.data(), b.Copies.size(), copies.data());
      PutBytes(out, copies.data(), copies.size());
      PutBytes(out, j->Payload.data(), j->Payload.size());
      // TallyWritten has not run yet, so OriginalBytes is still the sum of the earlier blocks,
      // which is this block's offset.
      BlockDone d{j->Index,
                  totals.OriginalBytes,
                  b.OriginalLength,
                  PackedSize(j->Record),
                  j->Report.PathCuts,
                  b.OriginalLength - j->Record.LiteralLength,
                  static_cast<uint32_t>(b.Copies.size()),
                  j->Report.Figures};
      TallyWritten(totals, memory, d, events);
      held.lock();
      // Frees the job and returns its Kept bytes to the budget; j and b must not be used
      // afterwards.
      flight.Written();
      if (out.Failed) {
        Fail(failure, StatusFileError, "\nSpecified output file could not be written.");
        return false;
      }
    }
    // Start the blocks the stage has cut; read more only when one can start.
    if (flight.CanStart(need)) {
      if (!ready.empty()) {
        auto job = std::make_unique<EncodeJob>();
        job->Block = std::move(ready.front());
        ready.pop_front();
        job->Index = started++;
        job->Need = need;
        job->Done = &done;
        // Start takes the same non-recursive lock itself, so holding it here would deadlock.
        held.unlock();
        // The settings are captured by value because the local copy is destroyed before the flight
        // has waited for its threads.
        flight.Start(std::move(job), [model](EncodeJob& j) { EncodeJobBlock(model, j); });
        held.lock();
        continue;
      }
      if (!ended) {
        held.unlock();
        size_t got = GetBytes(in, piece.data(), piece.size());
        if (got > 0) finder.Feed(piece.data(), got);
        // A short read ends the input. Exactly 2 MiB read in 1 MiB pieces takes a third read,
        // which returns 0.
        if (got < piece.size()) {
          // The finder emits into the builder, so it must finish before the builder closes the
          // last block.
          finder.Finish();
          builder.Finish();
          ended = true;
        }
        held.lock();
        if (in.Failed) {
          Fail(failure, StatusFileError, "\nSpecified input file could not be read.");
          return false;
        }
        continue;
      }
    }
    if (ended && ready.empty() && flight.Empty()) break;
    // The lock has been held since Writable() found nothing, so a block completing in between
    // cannot be missed.
    WaitShowingProgress(flight, held, done, shown, events);
  }
  held.unlock();
  std::vector<uint8_t> end = FinishStream(writer);
  PutBytes(out, end.data(), end.size());
  totals.PackedBytes = writer.PackedSize;
  totals.ThreadsRan = flight.MostRunning();
  totals.WorkMs = flight.WorkMilliseconds();
  totals.SlowestMs = flight.SlowestMilliseconds();
  totals.PeakMemory = PeakInFlight(memory, totals.ThreadsRan) + window;
  // Buffered bytes may fail to be written only at this point, so success depends on this result.
  if (!FinishSink(out)) {
    Fail(failure, StatusFileError, "\nSpecified output file could not be written.");
    return false;
  }
  return true;
}
