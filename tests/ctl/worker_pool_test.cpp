// tavrinctl's worker pool: a bound on the tasks in flight, every task run once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ctl/worker_pool.h"

namespace tavrin::ctl {
namespace {

// Puts two batches of 200 one-millisecond tasks through the same pool and checks after each that
// the peak overlap was 2 to 8 and that each index ran once.
TEST(WorkerPool, BoundsTasksInFlightAndRunsEveryOne) {
    WorkerPool pool(8);
    for (int batch = 0; batch < 2; ++batch) {
        std::atomic<int> inFlight{0}, most{0}, ran{0};
        std::vector<int> seen(200, 0);
        pool.Run(seen.size(), [&](std::size_t i) {
            const int now = ++inFlight;
            // A failed exchange reloads m, so the loop ends once the recorded peak is at least
            // now.
            for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++seen[i];
            ++ran;
            --inFlight;
        });
        EXPECT_EQ(ran, 200);
        EXPECT_LE(most, 8);
        EXPECT_GT(most, 1);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 200);
    }
    pool.Run(0, [](std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace tavrin::ctl
