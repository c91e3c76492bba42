// The blocks in flight: started in order, coded on the pool's threads in any
// order, and handed back in order for writing. A block takes its need from the
// budget while its model runs; once coded it keeps only what waits to be
// written (Kept), until it is written. A block is started only when a thread
// is free and the budget holds its need, so the budget is never exceeded;
// since blocks start in order, the first one waiting to be written is always
// coded or being coded, and the flight always moves on.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "blocks/block_report.h"
#include "blocks/work_pool.h"
#include "coder/coding_loop.h"
#include "common/byte_io.h"
#include "common/status.h"
#include "platform/address_space.h"
#include "platform/tick.h"

namespace vorl {

struct FlightJob {
  uint64_t Need = 0;         // bytes of budget while coded
  uint64_t AddressNeed = 0;  // bytes of address space while coded (reservation, stack, heap)
  uint64_t Kept = 0;         // bytes of budget once coded, until written; set by the task
  bool Coded = false;
  bool MemoryRefused = false;               // the task ran out of memory the system would give
  std::atomic<uint64_t>* Done = nullptr;    // bytes coded over all blocks, for the progress line
  const std::atomic<bool>* Stop = nullptr;  // the run is cancelled: the block ends where it stands
  uint64_t Reported = 0;                    // of this block's bytes, added to Done so far
  virtual ~FlightJob() = default;

  // A coding run's progress report: another stretch of the block is coded;
  // false once the run is cancelled.
  static bool CountProgress(void* job) {
    auto& j = *static_cast<FlightJob*>(job);
    j.Reported += ProgressInterval;
    *j.Done += ProgressInterval;
    return j.Stop == nullptr || !j.Stop->load();
  }
  // The block is coded: the rest of its `length` bytes count as done.
  void Settle(uint64_t length) { *Done += length - Reported; }
};

// The memory of the models at their peak in flight: the largest figures of as
// many blocks as ran at once, added up.
inline uint64_t PeakInFlight(std::vector<uint64_t> memory, uint32_t atOnce) {
  std::sort(memory.begin(), memory.end(), [](uint64_t a, uint64_t b) { return a > b; });
  uint64_t peak = 0;
  for (size_t i = 0; i < memory.size() && i < atOnce; i++) peak += memory[i];
  return peak;
}

template <typename Job>
class Flight {
 public:
  Flight(uint32_t threads, uint64_t budget)
      : Pool(threads), Threads(threads), Budget(budget), AddressRoom(AddressSpaceLeft()) {}
  // Waits for every block being coded: a flight left early (a failure) still
  // owns the blocks its threads work on.
  ~Flight() {
    std::unique_lock<std::mutex> held(Pool.Lock());
    while (Running > 0) Pool.Wait(held, 100);
  }

  // Under the lock: whether a block of `need` may start now. Under a limit
  // on the address space, fewer blocks run at once where their reservations
  // would not fit; one always may, and meets the limit or the system's refusal.
  bool CanStart(uint64_t need, uint64_t addressNeed) const {
    return Running < Threads && Used + need <= Budget &&
           (Running == 0 || (AddressUsed <= AddressRoom && addressNeed <= AddressRoom - AddressUsed));
  }
  bool Empty() const { return Jobs.empty(); }
  uint32_t MostRunning() const { return Most; }
  // The milliseconds the blocks took to code, added up, and the longest.
  uint64_t WorkMilliseconds() const { return WorkMs; }
  uint64_t SlowestMilliseconds() const { return SlowestMs; }

  // Starts `job` (the lock not held): `code` runs on a pool thread and sets Kept.
  void Start(std::unique_ptr<Job> job, std::function<void(Job&)> code) {
    Job* j = job.get();
    {
      std::lock_guard<std::mutex> held(Pool.Lock());
      Used += j->Need;
      AddressUsed += j->AddressNeed;
      Running++;
      if (Running > Most) Most = Running;
      Jobs.push_back(std::move(job));
    }
    Pool.Submit([this, j, code] {
      const uint32_t start = TickMilliseconds();
      // Nothing may leave a pool thread: a refusal is the job's outcome.
      try {
        code(*j);
      } catch (const std::bad_alloc&) {
        j->MemoryRefused = true;
      } catch (const std::system_error&) {
        j->MemoryRefused = true;
      }
      const uint32_t took = TickMilliseconds() - start;
      std::lock_guard<std::mutex> held(Pool.Lock());
      WorkMs += took;
      if (took > SlowestMs) SlowestMs = took;
      j->Coded = true;
      Running--;
      Used = Used - j->Need + j->Kept;
      AddressUsed = AddressUsed - j->AddressNeed + j->Kept;
      Pool.Notify();
    });
  }

  // Under the lock: takes `bytes` out of the budget for good (a window kept in memory).
  void Reserve(uint64_t bytes) { Used += bytes; }

  // Under the lock: the first block, when it is coded; null otherwise.
  Job* Writable() const { return !Jobs.empty() && Jobs.front()->Coded ? Jobs.front().get() : nullptr; }

  // Under the lock: the first block has been written (or dropped).
  void Written() {
    Used -= Jobs.front()->Kept;
    AddressUsed -= Jobs.front()->Kept;
    Jobs.pop_front();
  }

  std::mutex& Lock() { return Pool.Lock(); }
  void Wait(std::unique_lock<std::mutex>& held, uint32_t milliseconds) { Pool.Wait(held, milliseconds); }

 private:
  WorkPool Pool;
  const uint32_t Threads;
  const uint64_t Budget;
  const uint64_t AddressRoom;  // what the address-space limit left when the flight began
  uint64_t Used = 0, AddressUsed = 0;
  uint32_t Running = 0, Most = 0;
  uint64_t WorkMs = 0, SlowestMs = 0;
  std::deque<std::unique_ptr<Job>> Jobs;
};

// Under the lock: waits until a block is coded, or a fifth of a second, then
// reports the bytes coded so far when another stretch of ProgressInterval is
// done (the lock released meanwhile). False when the report cancels the run:
// `stop` is set, and the blocks being coded end at their next report.
template <typename Job>
bool WaitShowingProgress(Flight<Job>& flight, std::unique_lock<std::mutex>& held, const std::atomic<uint64_t>& done,
                         uint64_t& shown, const BlockEvents& events, std::atomic<bool>& stop) {
  constexpr uint32_t ProgressWaitMs = 200;
  flight.Wait(held, ProgressWaitMs);
  const uint64_t now = done;
  if (events.Progress == nullptr || now / ProgressInterval == shown / ProgressInterval) return true;
  shown = now;
  held.unlock();
  const bool goOn = events.Progress(events.Context, now);
  held.lock();
  if (!goOn) stop = true;
  return goOn;
}

// WaitShowingProgress for a run that ends when its report cancels it: the
// lock is released, the bytes the output holds are passed on, and the run
// fails with CancelledRun.
template <typename Job>
bool WaitOrEndCancelled(Flight<Job>& flight, std::unique_lock<std::mutex>& held, const std::atomic<uint64_t>& done,
                        uint64_t& shown, const BlockEvents& events, std::atomic<bool>& stop, ByteSink& out,
                        Failure& failure) {
  if (WaitShowingProgress(flight, held, done, shown, events, stop)) return true;
  held.unlock();
  Fail(failure, CancelledRun);
  FinishSink(out);
  return false;
}

// Runs a block run on the caller's side: memory the system refuses there
// ends the run with RefusedMemory, the bytes the output holds passed on (the
// blocks' threads report theirs through their jobs).
template <typename Work>
bool GuardedRun(ByteSink& out, Failure& failure, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  Fail(failure, RefusedMemory);
  FinishSink(out);
  return false;
}

}  // namespace vorl
