#include "ctl/worker_pool.h"

#include <chrono>

namespace tavrin::ctl {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads ? threads : 1);
    for (std::size_t i = 0; i < (threads ? threads : 1); ++i)
        threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
}

WorkerPool::~WorkerPool() {
    for (auto& t : threads_) t.request_stop();
    wake_.notify_all();
    threads_.clear();  // joins
}

void WorkerPool::Run(std::size_t count, const Task& task, const Tick& tick) {
    std::unique_lock lock(mutex_);
    task_ = &task;
    next_ = 0;
    count_ = count;
    done_ = 0;
    wake_.notify_all();
    while (done_ < count_) {
        if (tick) {
            finished_.wait_for(lock, std::chrono::milliseconds(100));
            const std::size_t done = done_;
            lock.unlock();
            tick(done, count);
            lock.lock();
        } else {
            finished_.wait(lock);
        }
    }
    task_ = nullptr;
    count_ = 0;
}

void WorkerPool::Work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!wake_.wait(lock, stop, [this] { return task_ && next_ < count_; })) return;
        const std::size_t index = next_++;
        const Task* task = task_;
        lock.unlock();
        (*task)(index);
        lock.lock();
        if (++done_ == count_) finished_.notify_all();
    }
}

}  // namespace tavrin::ctl
