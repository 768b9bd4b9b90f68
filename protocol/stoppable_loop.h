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

class StoppableLoop {
  public:
    // Runs on the loop's thread. The token is stopped by Stop(): a step that waits on
    // something long (a request) should end when it is.
    using Step = std::function<void(std::stop_token stop)>;

    StoppableLoop() = default;
    ~StoppableLoop();  // stops and joins
    StoppableLoop(const StoppableLoop&) = delete;
    StoppableLoop& operator=(const StoppableLoop&) = delete;

    // Runs step at once, then again `interval` after each pass ends. Does nothing while the
    // loop runs already.
    void Start(std::chrono::milliseconds interval, Step step);
    // Asks the step to end, wakes the wait, joins: no step runs after it returns. A step under
    // way that ignores its token runs to its end first.
    void Stop();
    bool Running() const { return thread_.joinable(); }

  private:
    std::jthread thread_;
};

}  // namespace tavrin
