#include "blocks/block_encoder.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "blocks/block_coding.h"
#include "blocks/block_flight.h"
#include "frame/block_checks.h"
#include "frame/checksum.h"
#include "frame/stream_writer.h"
#include "coder/coding_loop.h"

namespace {

constexpr uint32_t ProgressWaitMs = 200;

struct EncodeJob : FlightJob {
  uint64_t Index = 0;
  std::vector<uint8_t> Bytes;
  std::vector<uint8_t> Payload;
  BlockRecord Record;
  BlockCoding Report;
  bool Ok = false;
};


void EncodeJobBlock(const ModelSettings& s, EncodeJob& j) {
  uint32_t length = static_cast<uint32_t>(j.Bytes.size());
  j.Ok = EncodeBlock(s, j.Bytes.data(), length, j.Payload, FlightJob::CountProgress, static_cast<FlightJob*>(&j), j.Report);
  if (j.Ok)
    j.Record = DescribeBlock(length, nullptr, 0, j.Payload.data(), j.Payload.size(), Checksum64(j.Bytes.data(), length));
  j.Settle(length);
  std::vector<uint8_t>().swap(j.Bytes);
  j.Kept = j.Payload.size();
}

// The memory figures of the blocks, for the peak over those in flight.

}  // namespace

bool CheckBudget(uint64_t budget, uint64_t need, Failure& failure) {
  if (budget >= need) return true;
  FailFormatted(failure, StatusFileError, "\nMemory budget of %llu MiB is below the %llu MiB that one block needs.",
                static_cast<unsigned long long>(budget >> 20), static_cast<unsigned long long>((need + (1 << 20) - 1) >> 20));
  return false;
}

bool EncodeBlocks(const BlockOptions& o, ByteSource& in, ByteSink& out, const BlockEvents& events, BlockTotals& totals,
                  Failure& failure) {
  const uint64_t need = BlockNeed(o.Model.MemLimitMb);
  if (!CheckBudget(o.Budget, need, failure)) return false;
  totals = BlockTotals{};
  FrameWriter writer;
  StreamHeader header;
  header.BlockSize = o.BlockSize;
  header.MemLimitMb = static_cast<uint16_t>(o.Model.MemLimitMb);
  uint8_t head[StreamHeaderSize];
  StartStream(writer, header, head);
  PutBytes(out, head, sizeof head);

  std::atomic<uint64_t> done{0};
  uint64_t shown = 0;
  std::vector<uint64_t> memory;
  Flight<EncodeJob> flight(o.Threads, o.Budget);
  bool ended = false;
  uint64_t started = 0;
  const ModelSettings model = o.Model;
  std::unique_lock<std::mutex> held(flight.Lock());
  for (;;) {
    // Write what is coded, in order; the threads go on meanwhile.
    while (EncodeJob* j = flight.Writable()) {
      if (!j->Ok) {
        failure = j->Report.Result;
        FinishSink(out);
        return false;
      }
      held.unlock();
      uint8_t record[BlockRecordSize];
      AppendBlock(writer, j->Record, record);
      PutBytes(out, record, sizeof record);
      PutBytes(out, j->Payload.data(), j->Payload.size());
      BlockDone b{j->Index, totals.OriginalBytes, j->Record.OriginalLength, PackedSize(j->Record), j->Report.PathCuts,
                  j->Report.Figures};
      totals.OriginalBytes += b.OriginalLength;
      totals.Blocks++;
      AddFigures(totals.Figures, b.Figures);
      memory.push_back(b.Figures.MemoryInUse);
      if (events.Written != nullptr) events.Written(events.Context, b);
      held.lock();
      flight.Written();
      if (out.Failed) {
        Fail(failure, StatusFileError, "\nSpecified output file could not be written.");
        return false;
      }
    }
    if (!ended && flight.CanStart(need)) {
      held.unlock();
      auto job = std::make_unique<EncodeJob>();
      job->Bytes.resize(o.BlockSize);
      size_t got = GetBytes(in, job->Bytes.data(), o.BlockSize);
      held.lock();
      if (in.Failed) {
        Fail(failure, StatusFileError, "\nSpecified input file could not be read.");
        return false;
      }
      if (got < o.BlockSize) ended = true;
      if (got == 0) continue;
      job->Bytes.resize(got);
      job->Index = started++;
      job->Need = need;
      job->Done = &done;
      held.unlock();
      flight.Start(std::move(job), [model](EncodeJob& j) { EncodeJobBlock(model, j); });
      held.lock();
      continue;
    }
    if (ended && flight.Empty()) break;
    flight.Wait(held, ProgressWaitMs);
    uint64_t now = done;
    if (events.Progress != nullptr && now / ProgressInterval != shown / ProgressInterval) {
      shown = now;
      held.unlock();
      events.Progress(events.Context, now);
      held.lock();
    }
  }
  held.unlock();
  std::vector<uint8_t> end = FinishStream(writer);
  PutBytes(out, end.data(), end.size());
  totals.PackedBytes = writer.PackedSize;
  totals.ThreadsRan = flight.MostRunning();
  totals.PeakMemory = PeakInFlight(memory, totals.ThreadsRan);
  if (!FinishSink(out)) {
    Fail(failure, StatusFileError, "\nSpecified output file could not be written.");
    return false;
  }
  return true;
}
