#include "protocol/stoppable_loop.h"

namespace tavrin {

StoppableLoop::~StoppableLoop() { Stop(); }

void StoppableLoop::Start(std::chrono::milliseconds interval, Step step) {
    if (thread_.joinable()) return;
    thread_ = std::jthread([this, interval, step = std::move(step)](std::stop_token stop) {
        Run(std::move(stop), interval, step);
    });
}

void StoppableLoop::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();  // also wakes the wait: it waits on the token
    thread_.join();
}

void StoppableLoop::Run(std::stop_token stop, std::chrono::milliseconds interval,
                        const Step& step) {
    while (!stop.stop_requested()) {
        step(stop);
        std::unique_lock lock(mutex_);
        // Returns early only when stop is requested.
        wake_.wait_for(lock, stop, interval, [] { return false; });
    }
}

}  // namespace tavrin
