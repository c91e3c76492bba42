#include "blocks/work_pool.h"

#include <chrono>
#include <system_error>

namespace vorl {

WorkPool::WorkPool(uint32_t maxThreads) : MaxThreads(maxThreads) {}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> held(Mutex);
    Stopping = true;
  }
  Waiting.notify_all();
  for (std::thread& t : Threads) t.join();
}

void WorkPool::Submit(std::function<void()> task) {
  std::unique_lock<std::mutex> held(Mutex);
  // Every task waiting, this one included, wants an idle thread.
  if (Tasks.size() + 1 > Idle && Threads.size() < MaxThreads) {
    try {
      Threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread more: the ones there are take the task in turn.
    }
  }
  if (Threads.empty()) {
    held.unlock();
    task();
    return;
  }
  Tasks.push_back(std::move(task));
  held.unlock();
  Waiting.notify_one();
}

void WorkPool::Wait(std::unique_lock<std::mutex>& held, uint32_t milliseconds) {
  // This can also wake early or for another task's end, so the caller must recheck its own
  // condition.
  Ended.wait_for(held, std::chrono::milliseconds(milliseconds));
}

void WorkPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> held(Mutex);
      Idle++;
      Waiting.wait(held, [this] { return Stopping || !Tasks.empty(); });
      Idle--;
      if (Tasks.empty()) return;  // stopping, and nothing left to do
      task = std::move(Tasks.front());
      Tasks.pop_front();
    }
    task();
  }
}

}  // namespace vorl
