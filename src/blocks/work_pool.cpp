/*
 * Runs queued tasks on a fixed set of threads, one mutex guarding both the queue and the stop
 * flag.
 */
#include "blocks/work_pool.h"

#include <chrono>

WorkPool::WorkPool(uint32_t threads) {
  for (uint32_t i = 0; i < threads; i++) Threads.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> held(Mutex);
    Stopping = true;
  }
  Waiting.notify_all();
  for (std::thread& t : Threads) t.join();
}

void WorkPool::Submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> held(Mutex);
    Tasks.push_back(std::move(task));
  }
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
      Waiting.wait(held, [this] { return Stopping || !Tasks.empty(); });
      if (Tasks.empty()) return;  // stopping, and nothing left to do
      task = std::move(Tasks.front());
      Tasks.pop_front();
    }
    // The mutex is released here, so other threads can take tasks and this one can lock it to
    // report its end.
    task();
  }
}
