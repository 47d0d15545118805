/*
 * Splits a job between the calling thread and kept threads, which sleep on wake_ until run raises
 * generation_. The mutex guards the job, the counters and the first failure, but is released while
 * a part runs. run waits for running_ to reach zero, so the caller's job object outlives its use.
 */
#include "core/base/worker_pool.h"

#include <sched.h>

namespace kv {

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::run(size_t parts, const std::function<void(size_t)>& job) {
  if (parts == 0) return;
  if (parts == 1) {
    job(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    parts_ = parts;
    running_ = parts - 1;
    failure_ = nullptr;
    ++generation_;
  }
  while (threads_.size() < parts - 1) {
    const size_t part = threads_.size() + 1;
    // A new thread starts with seen at 0 while generation_ is already at least 1, so it joins this
    // run even if it misses the notify.
    threads_.emplace_back([this, part] { loop(part); });
  }
  wake_.notify_all();
  std::exception_ptr own;
  try {
    job(0);
  } catch (...) {
    own = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  job_ = nullptr;
  std::exception_ptr failure = own ? own : failure_;
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void WorkerPool::loop(size_t part) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    // Such a thread was not counted in running_, so it must not lower it.
    if (part >= parts_) continue;  // this run has fewer parts
    const std::function<void(size_t)>* job = job_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*job)(part);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    if (--running_ == 0) done_.notify_one();
  }
}

}  // namespace kv
