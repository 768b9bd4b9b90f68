#pragma once
// A fixed set of worker threads, owned and joined by whoever holds the pool. Run() hands the
// workers one batch of tasks and returns when all of them ran, so at most `threads` tasks (and
// so requests) are in flight at any moment.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tavrin::ctl {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();  // wakes and joins every worker
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    using Task = std::function<void(std::size_t index)>;
    using Tick = std::function<void(std::size_t done, std::size_t count)>;

    // Runs task(i) for every i below count; tick (when set) runs on the calling thread about
    // every 100 ms while the batch lasts. One batch at a time.
    void Run(std::size_t count, const Task& task, const Tick& tick = {});

    std::size_t size() const { return threads_.size(); }

  private:
    void Work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable finished_;
    const Task* task_ = nullptr;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t done_ = 0;
    std::vector<std::jthread> threads_;  // last: they start after the fields above exist
};

}  // namespace tavrin::ctl
