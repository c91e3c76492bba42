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
#include "frame/checksum.h"
#include "frame/stream_validator.h"

namespace {

struct DecodeJob : FlightJob {
  BlockInfo Info;
  uint64_t Window = 0;  // of its stream
  std::vector<CopyEntry> Copies;
  std::vector<uint8_t> Body;   // the block's copy list and payload, until decoded
  std::vector<uint8_t> Bytes;  // its literal bytes
  BlockCoding Report;
  FrameStatus Fault;
};

void DecodeJobBlock(DecodeJob& j) {
  const BlockRecord& r = j.Info.Record;
  j.Bytes.resize(r.LiteralLength);
  j.Fault = DecodePayload(j.Info, j.Body.data(), j.Bytes.data(), FlightJob::CountProgress, static_cast<FlightJob*>(&j),
                          j.Report);
  if (j.Fault.Ok() && j.Copies.empty()) j.Fault = CheckOriginal(j.Info, Checksum64(j.Bytes.data(), j.Bytes.size()));
  j.Settle(r.OriginalLength);
  std::vector<uint8_t>().swap(j.Body);
}

// The original bytes of a block with copies: its literal bytes with every
// copy put in place, read from the bytes restored before it or from its own.
FrameStatus Assemble(const DecodeJob& j, const CopyHistory& history, std::vector<uint8_t>& original) {
  const BlockInfo& b = j.Info;
  original.resize(b.Record.OriginalLength);
  // A block may have no literal byte, and its last copy may end it: the
  // literal runs are put through pointers, and only when they hold bytes.
  auto putLiteral = [&](size_t at, size_t literal, size_t n) {
    if (n != 0) std::memcpy(original.data() + at, j.Bytes.data() + literal, n);
  };
  size_t literal = 0, at = 0;
  for (const CopyEntry& c : j.Copies) {
    size_t n = c.Position - literal;
    putLiteral(at, literal, n);
    literal += n;
    at += n;
    // A copy's source lies wholly before it: in this block from its first
    // byte on, and before it in the bytes restored already.
    const uint64_t start = b.OffsetInStream;
    uint64_t s = c.Source, left = c.Length;
    if (s < start) {
      uint64_t before = std::min(left, start - s);
      if (!history.Read(s, &original[at], before))
        return BlockFault(b.Place, "a copy's source at stream offset " + std::to_string(s) + " cannot be read back");
      at += before;
      s += before;
      left -= before;
    }
    if (left > 0) {
      std::memcpy(&original[at], &original[s - start], left);
      at += left;
    }
  }
  putLiteral(at, literal, j.Bytes.size() - literal);
  return CheckOriginal(b, Checksum64(original.data(), original.size()));
}

// Reads the next `size` bytes, the prefix first; returns how many it got.
size_t ReadPart(ByteSource& in, const uint8_t*& prefix, size_t& prefixSize, uint8_t* into, size_t size) {
  size_t taken = std::min(prefixSize, size);
  if (taken != 0) std::memcpy(into, prefix, taken);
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
  std::vector<uint8_t> part, original;
  CopyHistory history(o.ReadBack, o.ReadBackContext);
  uint64_t ring = 0;             // the window the history keeps in memory
  uint32_t stream = UINT32_MAX;  // of the last block written
  Flight<DecodeJob> flight(o.Threads, o.Budget);
  std::unique_lock<std::mutex> held(flight.Lock());
  auto stop = [&](const FrameStatus& f) {
    Fail(failure, f.Status, f.Message.c_str());
    FinishSink(out);
    return false;
  };
  for (;;) {
    while (DecodeJob* j = flight.Writable()) {
      if (!j->Fault.Ok()) return stop(j->Fault);
      held.unlock();
      const BlockInfo& b = j->Info;
      if (b.Place.Stream != stream) {
        stream = b.Place.Stream;
        if (!history.StartStream(totals.OriginalBytes, j->Window)) {
          Fail(failure, StatusBadHeader, "\nNewMAllocBlock: malloc returned NULL.");
          return false;
        }
      }
      const std::vector<uint8_t>* bytes = &j->Bytes;
      if (!j->Copies.empty()) {
        // Reading back from the output needs what is written there.
        if (o.ReadBack != nullptr) FinishSink(out);
        FrameStatus assembled = Assemble(*j, history, original);
        if (!assembled.Ok()) return stop(assembled);
        bytes = &original;
      }
      PutBytes(out, bytes->data(), bytes->size());
      history.Add(bytes->data(), bytes->size());
      BlockDone d{totals.Blocks,
                  b.Place.OriginalOffset,
                  b.Record.OriginalLength,
                  PackedSize(b.Record),
                  j->Report.PathCuts,
                  b.Record.OriginalLength - b.Record.LiteralLength,
                  static_cast<uint32_t>(j->Copies.size()),
                  j->Report.Figures};
      TallyWritten(totals, memory, d, events);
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
        fault = got < need.Size ? FinishInput(v, part.data(), got) : TakePart(v, part.data(), need.Size);
        held.lock();
        if (!fault.Ok()) reading = false;
        // A stream's window, kept in memory, comes out of the blocks' budget.
        if (fault.Ok() && need.Step == FrameStep::StreamHeader && history.MemoryFor(v.Header.Window) > ring) {
          uint64_t more = history.MemoryFor(v.Header.Window) - ring;
          if (!CheckWindowBudget(o.Budget, ring + more, BlockNeed(v.Header.MemLimitMb), failure)) {
            held.unlock();
            FinishSink(out);
            return false;
          }
          ring += more;
          flight.Reserve(more);
        }
        continue;
      }
      // A block's need: its model, its body, and the original bytes it is
      // assembled into when it has copies.
      const BlockRecord& r = v.Block.Record;
      uint64_t blockNeed = BlockNeed(v.Header.MemLimitMb) + need.Size + (r.CopyCount != 0 ? r.OriginalLength : 0);
      if (!CheckWindowBudget(o.Budget, ring, blockNeed, failure)) {
        held.unlock();
        FinishSink(out);
        return false;
      }
      if (flight.CanStart(blockNeed)) {
        held.unlock();
        auto job = std::make_unique<DecodeJob>();
        job->Body.resize(need.Size);
        size_t got = ReadPart(in, prefix, prefixSize, job->Body.data(), job->Body.size());
        fault = got < need.Size ? FinishInput(v, job->Body.data(), got) : TakePart(v, job->Body.data(), need.Size);
        if (fault.Ok()) {
          job->Info = v.Block;
          job->Window = v.Header.Window;
          job->Copies = v.Copies;
          job->Need = blockNeed;
          job->Kept = r.CopyCount != 0 ? r.LiteralLength + r.OriginalLength : r.LiteralLength;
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
    WaitShowingProgress(flight, held, done, shown, events);
  }
  held.unlock();
  totals.ThreadsRan = flight.MostRunning();
  totals.WorkMs = flight.WorkMilliseconds();
  totals.SlowestMs = flight.SlowestMilliseconds();
  totals.PeakMemory = PeakInFlight(memory, totals.ThreadsRan) + ring;
  totals.PackedBytes = v.PackedOffset;
  if (!fault.Ok()) return stop(fault);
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
