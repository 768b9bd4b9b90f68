// The host list shared by the window's fill and the three loops, run together for a bounded
// time while the test adds and removes hosts: ThreadSanitizer reports any race. Runs in a
// network namespace with loopback only (in_own_netns.sh), so the probes reach nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "hostlist/host_list.h"
#include "hostlist/host_loops.h"

namespace tavrin::hostlist {
namespace {

bool NoDuplicates(const std::vector<std::string>& addresses) {
    return std::set<std::string>(addresses.begin(), addresses.end()).size() == addresses.size();
}

TEST(DeviceLoops, RunTogetherWithTheListsUsers) {
    DeviceList list;
    std::atomic<int> autoRefresh{1};
    std::atomic<int> fills{0};
    std::atomic<bool> duplicates{false};
    LoopPeriods periods;
    periods.refreshMs = 5;
    periods.discoveryWaitMs = 20;
    periods.discoveryPauseMs = 5;
    periods.livenessWaitMs = 20;
    periods.livenessPauseMs = 5;
    {
        std::jthread refresh(ListRefreshLoop, std::ref(autoRefresh), std::function<void()>([&] {
                                 if (!NoDuplicates(list.Addresses())) duplicates = true;
                                 ++fills;
                             }),
                             periods);
        std::jthread discovery(DiscoveryLoop, std::ref(list), periods, InterfaceNotice{});
        std::jthread liveness(LivenessLoop, std::ref(list), periods);
        std::jthread writer([&](std::stop_token stop) {
            for (int round = 0; round < 400 && !stop.stop_requested(); ++round) {
                const std::string address = "127.0.9." + std::to_string(round % 7 + 1);
                list.AddDevice(address);
                if (round % 3 == 0) list.RemoveDevice("127.0.9." + std::to_string(round % 5 + 1));
                if (round % 97 == 0) list.ClearDevices();
                autoRefresh = round % 2;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        writer.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        refresh.request_stop();
        discovery.request_stop();
        liveness.request_stop();
        refresh.join();
        discovery.join();
        liveness.join();
        // Stopping is prompt: the loops wait in short slices.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_GT(fills.load(), 0);
    EXPECT_FALSE(duplicates.load());
    EXPECT_TRUE(NoDuplicates(list.Addresses()));
    // Nothing answers in this namespace: the liveness passes removed every host they asked.
    EXPECT_LE(list.size(), 7u);
}

}  // namespace
}  // namespace tavrin::hostlist
