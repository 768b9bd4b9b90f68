#include "protocol/stoppable_loop.h"

#include <condition_variable>
#include <mutex>

namespace tavrin {

bool SleepUnlessStopped(std::stop_token stop, int ms) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Returns early only when stop is requested.
    cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

StoppableLoop::~StoppableLoop() { Stop(); }

void StoppableLoop::Start(std::chrono::milliseconds interval, Step step) {
    if (thread_.joinable()) return;
    thread_ = std::jthread([interval, step = std::move(step)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            step(stop);
            SleepUnlessStopped(stop, static_cast<int>(interval.count()));
        }
    });
}

void StoppableLoop::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();  // also wakes the wait: it waits on the token
    thread_.join();
}

}  // namespace tavrin
