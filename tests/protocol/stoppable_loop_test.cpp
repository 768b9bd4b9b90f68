// StoppableLoop: the step at once and every interval, Stop() waking the wait and the step's
// own token, no step after Stop(), one thread at a time.
#include "protocol/stoppable_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Counts steps; a test waits for a count with a bound instead of sleeping.
class StepCount {
  public:
    void Add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool WaitFor(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return count_ >= n; });
    }
    int Now() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Stop() on a thread of its own, so that a Stop() that does not return within the bound is
// reported as such before the join waits for it.
bool StopsWithinBound(StoppableLoop& loop) {
    std::atomic<bool> done{false};
    std::jthread stopping([&] {
        loop.Stop();
        done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(10ms);
    if (!done) ADD_FAILURE() << "Stop() still running after 10 s";
    return done;
}

TEST(StoppableLoop, RunsTheStepAtOnceAndAgainAfterEachInterval) {
    StepCount steps;
    StoppableLoop loop;
    loop.Start(1ms, [&](std::stop_token) { steps.Add(); });
    EXPECT_TRUE(loop.Running());
    EXPECT_TRUE(steps.WaitFor(3));
    ASSERT_TRUE(StopsWithinBound(loop));
    EXPECT_FALSE(loop.Running());
    const int atStop = steps.Now();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(steps.Now(), atStop) << "a step ran after Stop() returned";
}

TEST(StoppableLoop, StopWakesALongWait) {
    StepCount steps;
    StoppableLoop loop;
    loop.Start(std::chrono::hours(1), [&](std::stop_token) { steps.Add(); });
    ASSERT_TRUE(steps.WaitFor(1));
    ASSERT_TRUE(StopsWithinBound(loop));
    EXPECT_EQ(steps.Now(), 1);
}

TEST(StoppableLoop, StopEndsAStepThatWaitsOnItsToken) {
    std::atomic<bool> sawStop = false;
    StepCount entered;
    StoppableLoop loop;
    loop.Start(1ms, [&](std::stop_token stop) {
        entered.Add();
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, stop, [] { return false; });  // a request that only the token ends
        sawStop = stop.stop_requested();
    });
    ASSERT_TRUE(entered.WaitFor(1));
    ASSERT_TRUE(StopsWithinBound(loop));
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(entered.Now(), 1);
}

TEST(StoppableLoop, StartWhileRunningKeepsTheFirstStepAndStartsAfreshAfterStop) {
    StepCount first, second;
    StoppableLoop loop;
    loop.Start(std::chrono::hours(1), [&](std::stop_token) { first.Add(); });
    ASSERT_TRUE(first.WaitFor(1));
    loop.Start(1ms, [&](std::stop_token) { second.Add(); });
    std::this_thread::sleep_for(20ms);  // time for a second thread, were one started
    ASSERT_TRUE(StopsWithinBound(loop));
    EXPECT_EQ(first.Now(), 1);
    EXPECT_EQ(second.Now(), 0);

    loop.Start(std::chrono::hours(1), [&](std::stop_token) { second.Add(); });
    EXPECT_TRUE(second.WaitFor(1));
}

TEST(StoppableLoop, APeriodCountsFromEachStartAPauseFromEachEnd) {
    struct Case {
        int intervalMs, tookMs;
        LoopPace pace;
        int waitMs;
    } cases[] = {
        {1000, 300, LoopPace::kFromEachStart, 700},   {1000, 1000, LoopPace::kFromEachStart, 0},
        {1000, 2500, LoopPace::kFromEachStart, 0},  // ran over: the next at once
        {1000, 0, LoopPace::kFromEachStart, 1000},    {1000, 300, LoopPace::kAfterEachStep, 1000},
        {1000, 2500, LoopPace::kAfterEachStep, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaitAfterStep(milliseconds(c.intervalMs), milliseconds(c.tookMs), c.pace),
                  milliseconds(c.waitMs))
            << c.intervalMs << " " << c.tookMs << " " << static_cast<int>(c.pace);
    // A fraction of a millisecond is not taken off the wait.
    EXPECT_EQ(WaitAfterStep(1000ms, std::chrono::microseconds(300500), LoopPace::kFromEachStart),
              700ms);
}

TEST(StoppableLoop, StepsOfAPeriodStartOnePeriodApartHoweverLongEachTakes) {
    using Clock = std::chrono::steady_clock;
    std::mutex m;
    std::vector<Clock::time_point> starts;
    StepCount steps;
    StoppableLoop loop;
    // Each step takes most of the period: paused after each, they would start 350 ms apart.
    loop.Start(
        200ms,
        [&](std::stop_token stop) {
            {
                std::lock_guard lock(m);
                starts.push_back(Clock::now());
            }
            steps.Add();
            SleepUnlessStopped(stop, 150);
        },
        LoopPace::kFromEachStart);
    ASSERT_TRUE(steps.WaitFor(3));
    ASSERT_TRUE(StopsWithinBound(loop));
    std::lock_guard lock(m);
    for (std::size_t i = 1; i < 3; ++i) {
        const auto gap = std::chrono::duration_cast<milliseconds>(starts[i] - starts[i - 1]);
        EXPECT_GE(gap, 200ms) << i;
        EXPECT_LT(gap, 320ms) << i;
    }
}

TEST(StoppableLoop, StopWithoutStartDoesNothing) {
    StoppableLoop idle;
    EXPECT_TRUE(StopsWithinBound(idle));
    EXPECT_FALSE(idle.Running());
}

}  // namespace
}  // namespace tavrin
