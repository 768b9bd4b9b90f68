// LoginWorkers: the application's owner of the login threads counts, waits for, stops and
// joins them.
#include "login/login_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using tavrin::login::LoginWorkers;

namespace {

// A body that runs until it is released or asked to stop, and records which came first.
struct Gate {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool open = false;
    std::atomic<int> stopped{0};
    std::atomic<int> released{0};

    LoginWorkers::Body Body() {
        return [this](std::stop_token stop) {
            std::unique_lock lock(mutex);
            if (cv.wait(lock, stop, [this] { return open; }))
                ++released;
            else
                ++stopped;
        };
    }
    void Open() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

}  // namespace

TEST(LoginWorkers, StopAllStopsAndJoinsEveryWorker) {
    Gate gate;
    LoginWorkers workers;
    for (int i = 0; i < 3; ++i) workers.Start(gate.Body());
    EXPECT_EQ(workers.Running(), 3);
    workers.StopAll();
    EXPECT_EQ(workers.Running(), 0);
    EXPECT_EQ(gate.stopped.load(), 3);  // all have ended by the time StopAll returns
    EXPECT_EQ(gate.released.load(), 0);
}

TEST(LoginWorkers, WaitAllWaitsForTheLastOne) {
    Gate gate;
    LoginWorkers workers;
    workers.Start(gate.Body());
    workers.Start([](std::stop_token) {});
    EXPECT_FALSE(workers.WaitAll(50));
    EXPECT_EQ(workers.Running(), 1);
    gate.Open();
    EXPECT_TRUE(workers.WaitAll(10000));
    EXPECT_EQ(workers.Running(), 0);
    EXPECT_EQ(gate.released.load(), 1);
    EXPECT_EQ(gate.stopped.load(), 0);
    // An idle owner starts again.
    workers.Start([](std::stop_token) {});
    EXPECT_TRUE(workers.WaitAll(10000));
}

TEST(LoginWorkers, GoingAwayStopsAndJoins) {
    Gate gate;
    {
        LoginWorkers workers;
        workers.Start(gate.Body());
        workers.Start(gate.Body());
    }
    EXPECT_EQ(gate.stopped.load(), 2);
}
