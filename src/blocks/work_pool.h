// A set of up to a given number of threads that run the tasks handed to them,
// in the order handed, for the blocks of a stream. The caller keeps its own
// thread for reading and writing in order, and waits on the pool's condition
// for a task to end. A thread is started only when a task finds none idle,
// so a run that keeps few blocks in flight has few threads; when the system
// will not start another, the threads there are do the work, and with none
// at all a task runs on the caller's thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorl {

class WorkPool {
 public:
  explicit WorkPool(uint32_t maxThreads);
  ~WorkPool();  // waits for every task handed over
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Runs `task` on a pool thread; `task` holds Lock() when it reports its end
  // and calls Notify().
  void Submit(std::function<void()> task);

  // The lock and condition that tasks report their ends under.
  std::mutex& Lock() { return Mutex; }
  void Notify() { Ended.notify_all(); }
  // Waits, with the lock held, until woken or `milliseconds` have passed.
  void Wait(std::unique_lock<std::mutex>& held, uint32_t milliseconds);

 private:
  void Work();

  std::mutex Mutex;
  std::condition_variable Ended;    // a task ended (the caller waits on it)
  std::condition_variable Waiting;  // a task was handed over (the threads wait on it)
  std::deque<std::function<void()>> Tasks;
  bool Stopping = false;
  const uint32_t MaxThreads;
  uint32_t Idle = 0;  // threads waiting for a task
  std::vector<std::thread> Threads;
};

}  // namespace vorl
