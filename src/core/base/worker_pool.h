#pragma once
// Work split over the cores the process may run on: a few threads kept for the length of one task
// (an import), each running its part of a job while the calling thread runs the first part.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

// The cores this process may run on (its affinity mask, as taskset or a container limit it), at
// least 1.
int usableCores();

class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs job(0) ... job(parts - 1) at the same time, job(0) on the calling thread, and returns
  // when all have ended. The threads are started on first need and kept. What a part threw is
  // thrown here (the first one's), after every part has ended.
  void run(size_t parts, const std::function<void(size_t)>& job);

 private:
  void loop(size_t part);

  std::vector<std::thread> threads_;  // thread i runs part i + 1
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* job_ = nullptr;
  uint64_t generation_ = 0;  // one more for every run
  size_t parts_ = 0;
  size_t running_ = 0;  // parts of the current run on the threads not yet ended
  std::exception_ptr failure_;
  bool stop_ = false;
};

}  // namespace kv
