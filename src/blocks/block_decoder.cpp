#include "blocks/block_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "blocks/block_coding.h"
#include "blocks/block_encoder.h"
#include "blocks/block_flight.h"
#include "blocks/block_options.h"
#include "blocks/forward_copy.h"
#include "common/byte_buffer.h"
#include "frame/checksum.h"
#include "frame/stream_validator.h"

namespace vorl {

namespace {

struct DecodeJob : FlightJob {
  BlockInfo Info;
  uint64_t Window = 0;  // of its stream: what its copies' history keeps
  std::vector<CopyEntry> Copies;
  std::vector<uint8_t> Body;  // the block's copy list and payload, until decoded
  ByteBuffer Bytes;           // its literal bytes
  BlockCoding Report;
  FrameStatus Fault;
};

void DecodeJobBlock(DecodeJob& j) {
  const BlockRecord& r = j.Info.Record;
  if (!j.Bytes.Allocate(r.LiteralLength)) {
    j.Fault = MemoryRefusedFault();
  } else {
    j.Fault = DecodePayload(j.Info, j.Body.data(), j.Bytes.Data(), FlightJob::CountProgress,
                            static_cast<FlightJob*>(&j), j.Report);
    if (j.Fault.Ok() && j.Copies.empty()) j.Fault = CheckOriginal(j.Info, Checksum64(j.Bytes.Data(), j.Bytes.Size()));
  }
  j.Settle(r.OriginalLength);
  std::vector<uint8_t>().swap(j.Body);
}

// The original bytes of a block with copies: its literal bytes with every
// copy put in place, read from the bytes restored before it or from its own.
FrameStatus Assemble(const DecodeJob& j, const CopyHistory& history, ByteBuffer& original) {
  const BlockInfo& b = j.Info;
  if (!original.Allocate(b.Record.OriginalLength)) return MemoryRefusedFault();
  // A block may have no literal byte, and its last copy may end it: the
  // literal runs are put through pointers, and only when they hold bytes.
  auto putLiteral = [&](size_t at, size_t literal, size_t n) {
    if (n != 0) std::memcpy(original.Data() + at, j.Bytes.Data() + literal, n);
  };
  size_t literal = 0, at = 0;
  for (const CopyEntry& c : j.Copies) {
    size_t n = c.Position - literal;
    putLiteral(at, literal, n);
    literal += n;
    at += n;
    // A copy's source lies before it: in this block from its first byte
    // on, and before it in the bytes restored already; a run's repeats
    // come from its own bytes.
    const uint64_t start = b.OffsetInStream;
    const uint64_t distance = start + at - c.Source;
    uint64_t left = c.Length;
    if (c.Source < start) {
      uint64_t before = std::min(left, start - c.Source);
      if (!history.Read(c.Source, original.Data() + at, before))
        return BlockFault(b.Place,
                          "a copy's source at stream offset " + std::to_string(c.Source) + " cannot be read back");
      at += before;
      left -= before;
    }
    CopyForward(original.Data() + at, distance, left);
    at += left;
  }
  putLiteral(at, literal, j.Bytes.Size() - literal);
  return CheckOriginal(b, Checksum64(original.Data(), original.Size()));
}

// The packed input, its prefix first.
struct PackedInput {
  ByteSource& In;
  const uint8_t* Prefix;
  size_t PrefixSize;

  // Reads the next `size` bytes; returns how many it got.
  size_t Read(uint8_t* into, size_t size) {
    size_t taken = std::min(PrefixSize, size);
    if (taken != 0) std::memcpy(into, Prefix, taken);
    Prefix += taken;
    PrefixSize -= taken;
    return taken + GetBytes(In, into + taken, size - taken);
  }

  // Reads the next `size` bytes into `part`, which grows as they arrive (a
  // piece at a time, each as large as what came before), so that a record
  // claiming more than the input holds takes no more than the input gives.
  // Returns how many it got.
  size_t ReadGrowing(std::vector<uint8_t>& part, uint64_t size) {
    constexpr size_t FirstPiece = size_t{1} << 20;
    part.clear();
    size_t got = 0;
    while (got < size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size - got, std::max(FirstPiece, got)));
      part.resize(got + want);
      const size_t n = Read(part.data() + got, want);
      got += n;
      if (n < want) break;
    }
    part.resize(got);
    return got;
  }
};

// The bytes of restored output a stream's copies may reach back to, which a
// decoder without read-back keeps in memory: the window, or the stream's
// stated length when that is shorter.
uint64_t HeldWindow(const StreamHeader& h) { return std::min(h.Window, h.OriginalLength); }

// The model of a block, as far as it is known before its payload is read: in
// version 2 its option set tells, in version 1 the highest orders the
// decoder takes stand for it.
ModelSettings ModelOf(const StreamHeader& h, const BlockRecord& r, const OrderLimit& limit) {
  OptionSet o{limit.MaxOrder1, std::max(limit.MaxOrder1, limit.MaxOrder2), 0, false};
  if (h.Version != FormatVersion1) o = OptionSetOf(h, r);
  ModelSettings s;
  s.MaxOrder1 = o.MaxOrder1;
  s.MaxOrder2 = o.MaxOrder2;
  s.sMaxOrder1 = o.sMaxOrder1;
  s.NoPathCompression = o.NoPathCompression;
  s.MemLimitMb = h.MemLimitMb;
  return s;
}

// What a block's model may take: in version 2 its option set and literal
// length tell, in version 1 only the stream's limit. A stored block has no
// model, only its literal bytes.
uint64_t ModelNeed(const StreamHeader& h, const BlockRecord& r, const ModelSettings& model) {
  if (IsStoredKind(r.Kind)) return r.LiteralLength;
  return h.Version == FormatVersion1 ? BlockNeed(h.MemLimitMb) : BlockNeed(model, r.LiteralLength);
}

// What the smallest block of a stream needs at least: in version 2, a model
// of its option sets over the most literal bytes a block of it can hold.
uint64_t LeastBlockNeed(const StreamHeader& h, const OrderLimit& limit) {
  if (h.Version == FormatVersion1) return BlockNeed(h.MemLimitMb);
  uint64_t least = UINT64_MAX;
  BlockRecord r;
  r.LiteralLength = static_cast<uint32_t>(std::min<uint64_t>(h.BlockSize, h.OriginalLength));
  for (uint8_t i = 0; i < h.OptionSets.size(); i++) {
    r.OptionSetIndex = i;
    least = std::min(least, ModelNeed(h, r, ModelOf(h, r, limit)));
  }
  return least;
}

bool DecodeInFlight(const DecodeOptions& o, const uint8_t* prefix, size_t prefixSize, ByteSource& in, ByteSink& out,
                    const BlockEvents& events, BlockTotals& totals, Failure& failure) {
  totals = BlockTotals{};
  FrameValidator v;
  v.Limit = o.Limit;
  v.StopAfterStream = o.OneStream;
  PackedInput packed{in, prefix, prefixSize};
  FrameStatus fault;  // of the format, at the point the reading stopped
  bool reading = true;
  std::atomic<uint64_t> done{0};
  std::atomic<bool> cancelled{false};  // outlives the flight, whose blocks read it
  uint64_t shown = 0;
  std::vector<uint64_t> memory;
  std::vector<uint8_t> part;
  ByteBuffer original;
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
      if (j->MemoryRefused) j->Fault = MemoryRefusedFault();
      if (!j->Fault.Ok()) return stop(j->Fault);
      held.unlock();
      const BlockInfo& b = j->Info;
      if (b.Place.Stream != stream) {
        stream = b.Place.Stream;
        if (!history.StartStream(totals.OriginalBytes, j->Window)) {
          Fail(failure, RefusedMemory);
          return false;
        }
      }
      const ByteBuffer* bytes = &j->Bytes;
      if (!j->Copies.empty()) {
        // Reading back from the output needs what is written there.
        if (o.ReadBack != nullptr) FinishSink(out);
        FrameStatus assembled = Assemble(*j, history, original);
        if (!assembled.Ok()) return stop(assembled);
        bytes = &original;
      }
      PutBytes(out, bytes->Data(), bytes->Size());
      history.Add(bytes->Data(), bytes->Size());
      TallyWritten(totals, memory,
                   DoneOf(totals.Blocks, b.Place.OriginalOffset, b.Record, j->Report.PathCuts,
                          static_cast<uint32_t>(j->Copies.size()), j->Report.Figures),
                   events);
      held.lock();
      flight.Written();
      if (out.Failed) {
        Fail(failure, OutputNotWritten);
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
        size_t got = packed.ReadGrowing(part, need.Size);
        fault = got < need.Size ? FinishInput(v, part.data(), got) : TakePart(v, part.data(), need.Size);
        held.lock();
        if (!fault.Ok()) reading = false;
        // A stream's window, kept in memory, comes out of the blocks' budget.
        const bool headerTaken = need.Step == FrameStep::StreamHeader || need.Step == FrameStep::StreamHeaderRest;
        if (fault.Ok() && headerTaken && v.Step == FrameStep::RecordHead &&
            history.MemoryFor(HeldWindow(v.Header)) > ring) {
          uint64_t more = history.MemoryFor(HeldWindow(v.Header)) - ring;
          if (!CheckWindowBudget(o.Budget, ring + more, LeastBlockNeed(v.Header, o.Limit), failure)) {
            held.unlock();
            FinishSink(out);
            return false;
          }
          ring += more;
          flight.Reserve(more);
        }
        continue;
      }
      // A body the input cannot hold is cut short, whatever it would need.
      if (o.PackedSize != UnknownLength && need.Size > o.PackedSize - std::min(o.PackedSize, v.PackedOffset)) {
        fault = FinishInput(v, nullptr, 0);
        reading = false;
        continue;
      }
      // A block's need: its model, its body, and the original bytes it is
      // assembled into when it has copies.
      const BlockRecord& r = v.Block.Record;
      const ModelSettings model = ModelOf(v.Header, r, o.Limit);
      const uint64_t buffers = need.Size + (r.CopyCount != 0 ? r.OriginalLength : 0);
      uint64_t blockNeed = ModelNeed(v.Header, r, model) + buffers;
      if (!CheckWindowBudget(o.Budget, ring, blockNeed, failure)) {
        held.unlock();
        FinishSink(out);
        return false;
      }
      const uint64_t addressNeed = IsStoredKind(r.Kind) ? blockNeed : BlockAddressNeed(model, r.LiteralLength, buffers);
      if (flight.CanStart(blockNeed, addressNeed)) {
        held.unlock();
        auto job = std::make_unique<DecodeJob>();
        size_t got = packed.ReadGrowing(job->Body, need.Size);
        fault = got < need.Size ? FinishInput(v, job->Body.data(), got) : TakePart(v, job->Body.data(), need.Size);
        if (fault.Ok()) {
          job->Info = v.Block;
          job->Window = HeldWindow(v.Header);
          job->Copies = v.Copies;
          job->Need = blockNeed;
          job->AddressNeed = addressNeed;
          job->Kept = r.CopyCount != 0 ? r.LiteralLength + r.OriginalLength : r.LiteralLength;
          job->Done = &done;
          job->Stop = &cancelled;
          flight.Start(std::move(job), DecodeJobBlock);
        }
        held.lock();
        if (!fault.Ok()) reading = false;
        continue;
      }
    } else if (flight.Empty()) {
      break;
    }
    if (!WaitOrEndCancelled(flight, held, done, shown, events, cancelled, out, failure)) return false;
  }
  held.unlock();
  totals.ThreadsRan = flight.MostRunning();
  totals.WorkMs = flight.WorkMilliseconds();
  totals.SlowestMs = flight.SlowestMilliseconds();
  totals.PeakMemory = PeakInFlight(memory, totals.ThreadsRan) + ring;
  totals.PackedBytes = v.PackedOffset;
  if (!fault.Ok()) return stop(fault);
  if (in.Failed) {
    Fail(failure, FileNotRead);
    return false;
  }
  if (!FinishSink(out)) {
    Fail(failure, OutputNotWritten);
    return false;
  }
  return true;
}

}  // namespace

bool DecodeBlocks(const DecodeOptions& o, const uint8_t* prefix, size_t prefixSize, ByteSource& in, ByteSink& out,
                  const BlockEvents& events, BlockTotals& totals, Failure& failure) {
  return GuardedRun(out, failure,
                    [&] { return DecodeInFlight(o, prefix, prefixSize, in, out, events, totals, failure); });
}

}  // namespace vorl
