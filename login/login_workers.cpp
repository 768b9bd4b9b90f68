#include "login/login_workers.h"

#include <chrono>
#include <utility>

namespace tavrin::login {

LoginWorkers::~LoginWorkers() { StopAll(); }

void LoginWorkers::Start(Body body) {
    joinEnded();
    std::lock_guard lock(mutex_);
    Worker& worker = workers_.emplace_back();
    ++running_;
    // The thread starts under the lock, so its end always finds its entry in the list.
    worker.thread = std::jthread([this, &worker, body = std::move(body)](std::stop_token stop) {
        body(stop);
        {
            std::lock_guard endLock(mutex_);
            worker.ended = true;
            --running_;
        }
        ended_.notify_all();
    });
}

int LoginWorkers::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool LoginWorkers::WaitAll(int limitMs) {
    bool idle = false;
    {
        std::unique_lock lock(mutex_);
        idle = ended_.wait_for(lock, std::chrono::milliseconds(limitMs),
                               [this] { return running_ == 0; });
    }
    joinEnded();
    return idle;
}

void LoginWorkers::StopAll() {
    {
        std::lock_guard lock(mutex_);
        for (Worker& w : workers_) w.thread.request_stop();
    }
    // Joined outside the lock: a worker takes it on its way out. Entries stay in the list
    // until joined, as each thread refers to its own.
    for (;;) {
        std::unique_lock lock(mutex_);
        if (workers_.empty()) return;
        Worker& first = workers_.front();
        lock.unlock();
        first.thread.join();
        lock.lock();
        workers_.pop_front();
    }
}

void LoginWorkers::joinEnded() {
    std::list<Worker> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->ended) {
                auto next = std::next(it);
                ended.splice(ended.end(), workers_, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : ended) w.thread.join();  // each has ended or is returning
}

}  // namespace tavrin::login
