#pragma once
// StoppableLoop: a step run on a thread of its own every interval until its owner stops it.
// The owner holds it as its last member (or calls Stop() first in its destructor), so the
// loop ends before the state its step reads is destroyed.

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace tavrin {

// Sleeps ms unless stop is requested first; false when stopped.
bool SleepUnlessStopped(std::stop_token stop, int ms);

// How a loop's interval is counted.
enum class LoopPace {
    kAfterEachStep,  // a pause: the next step starts `interval` after the last one ended
    kFromEachStart,  // a period: `interval` after the last one started, at once when it ran longer
};

// What the loop waits after a step that took `took`.
std::chrono::milliseconds WaitAfterStep(std::chrono::milliseconds interval,
                                        std::chrono::steady_clock::duration took, LoopPace pace);

class StoppableLoop {
  public:
    // Runs on the loop's thread. The token is stopped by Stop(): a step that waits on
    // something long (a request) should end when it is.
    using Step = std::function<void(std::stop_token stop)>;

    StoppableLoop() = default;
    ~StoppableLoop();  // stops and joins
    StoppableLoop(const StoppableLoop&) = delete;
    StoppableLoop& operator=(const StoppableLoop&) = delete;

    // Runs step at once, then again `interval` after each pass ends (or, with
    // LoopPace::kFromEachStart, after each pass started). Does nothing while the loop runs
    // already.
    void Start(std::chrono::milliseconds interval, Step step,
               LoopPace pace = LoopPace::kAfterEachStep);
    // Asks the step to end, wakes the wait, joins: no step runs after it returns. A step under
    // way that ignores its token runs to its end first.
    void Stop();
    bool Running() const { return thread_.joinable(); }

  private:
    std::jthread thread_;
};

}  // namespace tavrin
