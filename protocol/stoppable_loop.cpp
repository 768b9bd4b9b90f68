#include "protocol/stoppable_loop.h"

#include <algorithm>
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

std::chrono::milliseconds WaitAfterStep(std::chrono::milliseconds interval,
                                        std::chrono::steady_clock::duration took, LoopPace pace) {
    if (pace == LoopPace::kAfterEachStep) return interval;
    // Rounded down: the wait is never shorter than what is left of the period.
    const auto left = interval - std::chrono::duration_cast<std::chrono::milliseconds>(took);
    return std::max(left, std::chrono::milliseconds(0));
}

StoppableLoop::~StoppableLoop() { Stop(); }

void StoppableLoop::Start(std::chrono::milliseconds interval, Step step, LoopPace pace) {
    if (thread_.joinable()) return;
    thread_ = std::jthread([interval, pace, step = std::move(step)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto start = std::chrono::steady_clock::now();
            step(stop);
            const auto took = std::chrono::steady_clock::now() - start;
            SleepUnlessStopped(stop, static_cast<int>(WaitAfterStep(interval, took, pace).count()));
        }
    });
}

void StoppableLoop::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();  // also wakes the wait: it waits on the token
    thread_.join();
}

}  // namespace tavrin
