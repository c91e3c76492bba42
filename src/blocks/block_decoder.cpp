#include "blocks/block_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/block_coding.h"
#include "blocks/block_encoder.h"
#include "blocks/block_flight.h"
#include "blocks/block_options.h"
#include "coder/coding_loop.h"
#include "frame/checksum.h"
#include "frame/stream_validator.h"

namespace {

constexpr uint32_t ProgressWaitMs = 200;

struct DecodeJob : FlightJob {
  BlockInfo Info;
  std::vector<uint8_t> Body;  // the block's copy list and payload
  std::vector<uint8_t> Bytes;
  BlockCoding Report;
  FrameStatus Fault;
};


// What a single stream says of itself, without its leading newline, for a
// message about the block it belongs to.
std::string Inner(const char* message) {
  std::string m = message;
  while (!m.empty() && m.front() == '\n') m.erase(0, 1);
  while (!m.empty() && m.back() == '.') m.pop_back();
  return m;
}

void DecodeJobBlock(DecodeJob& j) {
  const BlockRecord& r = j.Info.Record;
  const uint8_t* payload = j.Body.data() + uint64_t{r.CopyCount} * CopyEntrySize;
  j.Bytes.resize(r.LiteralLength);
  if (!DecodeBlock(payload, r.PayloadLength, j.Bytes.data(), FlightJob::CountProgress, static_cast<FlightJob*>(&j), j.Report)) {
    const Failure& f = j.Report.Result;
    if (f.Status == StatusBadHeader) {  // memory refused: no fault of the data
      j.Fault.Status = f.Status;
      j.Fault.Message = f.Message;
    } else {
      j.Fault = BlockFault(j.Info.Place, "payload does not decode (" + Inner(f.Message) + ")");
    }
  } else
    j.Fault = CheckOriginal(j.Info, Checksum64(j.Bytes.data(), j.Bytes.size()));
  j.Settle(r.LiteralLength);
  std::vector<uint8_t>().swap(j.Body);
  j.Kept = j.Bytes.size();
}

// Reads the next `size` bytes, the prefix first; returns how many it got.
size_t ReadPart(ByteSource& in, const uint8_t*& prefix, size_t& prefixSize, uint8_t* into, size_t size) {
  size_t taken = std::min(prefixSize, size);
  std::memcpy(into, prefix, taken);
  prefix += taken;
  prefixSize -= taken;
  return taken + GetBytes(in, into + taken, size - taken);
}


}  // namespace

bool DecodeBlocks(const DecodeOptions& o, const uint8_t* prefix, size_t prefixSize, ByteSource& in, ByteSink& out,
                  const BlockEvents& events, BlockTotals& totals, Failure& failure) {
  totals = BlockTotals{};
  FrameValidator v;
  FrameStatus fault;  // of the format, at the point the reading stopped
  bool reading = true;
  std::atomic<uint64_t> done{0};
  uint64_t shown = 0;
  std::vector<uint64_t> memory;
  std::vector<uint8_t> part;
  Flight<DecodeJob> flight(o.Threads, o.Budget);
  std::unique_lock<std::mutex> held(flight.Lock());
  for (;;) {
    while (DecodeJob* j = flight.Writable()) {
      if (!j->Fault.Ok()) {
        Fail(failure, j->Fault.Status, j->Fault.Message.c_str());
        FinishSink(out);
        return false;
      }
      held.unlock();
      PutBytes(out, j->Bytes.data(), j->Bytes.size());
      BlockDone b{totals.Blocks, j->Info.Place.OriginalOffset, j->Info.Record.OriginalLength, PackedSize(j->Info.Record),
                  j->Report.PathCuts, j->Report.Figures};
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
    if (reading) {
      FrameNeed need = NextNeed(v);
      if (need.Step == FrameStep::Done) {
        reading = false;
        continue;
      }
      if (need.Step != FrameStep::BlockBody) {
        held.unlock();
        part.resize(need.Size);
        size_t got = ReadPart(in, prefix, prefixSize, part.data(), part.size());
        if (got < need.Size)
          fault = FinishInput(v, part.data(), got);
        else
          fault = TakePart(v, part.data(), need.Size);
        held.lock();
        if (!fault.Ok()) reading = false;
        continue;
      }
      uint64_t blockNeed = BlockNeed(v.Header.MemLimitMb) + need.Size;
      if (!CheckBudget(o.Budget, blockNeed, failure)) return false;
      if (flight.CanStart(blockNeed)) {
        held.unlock();
        auto job = std::make_unique<DecodeJob>();
        job->Body.resize(need.Size);
        size_t got = ReadPart(in, prefix, prefixSize, job->Body.data(), job->Body.size());
        fault = got < need.Size ? FinishInput(v, job->Body.data(), got) : TakePart(v, job->Body.data(), need.Size);
        if (fault.Ok()) {
          job->Info = v.Block;
          job->Need = blockNeed;
          job->Done = &done;
          flight.Start(std::move(job), DecodeJobBlock);
        }
        held.lock();
        if (!fault.Ok()) reading = false;
        continue;
      }
    } else if (flight.Empty()) {
      break;
    }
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
  totals.ThreadsRan = flight.MostRunning();
  totals.PeakMemory = PeakInFlight(memory, totals.ThreadsRan);
  totals.PackedBytes = v.PackedOffset;
  if (!fault.Ok()) {
    Fail(failure, fault.Status, fault.Message.c_str());
    FinishSink(out);
    return false;
  }
  if (in.Failed) {
    Fail(failure, StatusFileError, "\nSpecified file could not be read.");
    return false;
  }
  if (!FinishSink(out)) {
    Fail(failure, StatusFileError, "\nSpecified output file could not be written.");
    return false;
  }
  return true;
}
