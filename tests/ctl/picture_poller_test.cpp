// serve's picture checks: each host once a round, the starts spread over the interval, at
// most N at once; the last result and snapshot kept per host, hosts gone forgotten.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ctl/picture_poller.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using picture::PictureState;

TEST(PicturePoller, ChecksEachHostOnceSpreadOverTheIntervalAtMostNAtOnce) {
    std::vector<std::string> hosts;
    for (int i = 1; i <= 8; ++i) hosts.push_back("10.1.1." + std::to_string(i));
    std::mutex m;
    std::vector<std::pair<std::string, double>> started;  // address, ms into the round
    std::atomic<int> running{0}, most{0};
    const Clock::time_point t0 = Clock::now();
    PicturePoller poller(
        [&](const std::string& address, std::stop_token) {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            {
                const std::lock_guard lock(m);
                started.emplace_back(
                    address, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow stream
            --running;
            PictureResult r;
            r.report.address = address;
            r.report.state = address == "10.1.1.3" ? PictureState::kBlack : PictureState::kOk;
            if (address == "10.1.1.3") r.jpeg = "\xff\xd8jpeg\xff\xd9";
            return r;
        },
        [&] { return std::optional(hosts); }, 800, 2);
    poller.RunRound();
    ASSERT_EQ(started.size(), hosts.size());
    std::sort(started.begin(), started.end());
    for (std::size_t i = 0; i < started.size(); ++i) {
        EXPECT_EQ(started[i].first, hosts[i]);
        // Host i of 8 starts 100 ms * i into the 800 ms round, not all at once (the bound of 2
        // holds the last ones back a little: 300 ms checks, two at once).
        EXPECT_GE(started[i].second, 100.0 * static_cast<double>(i) - 5) << hosts[i];
    }
    EXPECT_LE(most.load(), 2);

    const auto pictures = poller.Pictures();
    ASSERT_EQ(pictures.size(), hosts.size());
    EXPECT_EQ(pictures.at("10.1.1.3").state, "black");
    EXPECT_GT(pictures.at("10.1.1.3").snapshotTime, 0);
    EXPECT_EQ(pictures.at("10.1.1.1").snapshotTime, 0);
    const auto snapshot = poller.Snapshot("10.1.1.3");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->type, "image/jpeg");
    EXPECT_EQ(snapshot->body, "\xff\xd8jpeg\xff\xd9");
    EXPECT_NE(snapshot->extraHeaders.find("Last-Modified: "), std::string::npos);
    EXPECT_NE(snapshot->extraHeaders.find(" GMT\r\n"), std::string::npos);
    EXPECT_NE(snapshot->extraHeaders.find("Cache-Control: private, max-age="), std::string::npos);
    EXPECT_FALSE(poller.Snapshot("10.1.1.1"));  // checked, no snapshot
    EXPECT_FALSE(poller.Snapshot("10.9.9.9"));  // unknown
    EXPECT_NE(poller.Metrics().find(
                  "tavrin_host_picture_state{address=\"10.1.1.3\",state=\"black\"} 1\n"),
              std::string::npos);
    EXPECT_TRUE(poller.ProbeMetrics("10.1.1.3"));
    EXPECT_FALSE(poller.ProbeMetrics("10.9.9.9"));

    // A host the fleet no longer has goes with its snapshot at the next round.
    hosts = {"10.1.1.1"};
    poller.RunRound();
    EXPECT_EQ(poller.Pictures().size(), 1u);
    EXPECT_FALSE(poller.Snapshot("10.1.1.3"));
}

// Under a cap of 2 MB/s (its burst 2 MB), four hosts reading 0.6 MB a check every 400 ms ask
// for 6 MB/s: the starts are held back (none dropped) so that the bytes by any start stay
// within the cap since the beginning plus the burst; the round over its interval says so once
// and /metrics shows how long it took.
TEST(PicturePoller, HoldsTheStartsWithinTheBandwidthCap) {
    const std::vector<std::string> hosts{"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4"};
    const double cap = 2e6, reads = 0.6e6;
    std::mutex m;
    std::vector<double> started;  // s since t0
    const Clock::time_point t0 = Clock::now();
    PicturePoller poller(
        [&](const std::string& address, std::stop_token) {
            {
                const std::lock_guard lock(m);
                started.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
            PictureResult r;
            r.report.address = address;
            r.report.state = PictureState::kOk;
            r.report.bitRate = reads * 8 / 0.1;  // 48 Mbit/s for 0.1 s
            r.report.seconds = 0.1;
            return r;
        },
        [&] { return std::optional(hosts); }, 400, 4);
    poller.CapBandwidth(cap, 1);  // 0.5 MB for a host not measured yet
    testing::internal::CaptureStderr();
    poller.RunRound();  // unknown hosts: 4 * 0.5 MB fit the burst; each reads 0.1 MB more
    poller.RunRound();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started.size(), 2 * hosts.size());
    // (+ 0.4 MB: the first round's hosts read 0.1 MB each beyond what they reserved.)
    for (std::size_t i = 0; i < started.size(); ++i)
        EXPECT_LE(reads * static_cast<double>(i + 1), cap * started[i] + cap + 0.4e6) << i;
    // 4.8 MB in all, 2 of them the burst: the last start no sooner than 1.4 s.
    EXPECT_GE(started.back(), 1.35);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("--picture-bandwidth (16 Mbit/s) holds them back"), std::string::npos)
        << said;
    const std::string metrics = poller.Metrics();
    const auto at = metrics.find("\ntavrin_picture_pass_duration_seconds ");
    ASSERT_NE(at, std::string::npos) << metrics;
    EXPECT_GT(std::stod(metrics.substr(at + 38)), 0.4);
}

// Stop ends a round's waits at once: a long interval does not hold up serve's end.
TEST(PicturePoller, StopEndsTheRoundsWaits) {
    std::atomic<int> checks{0};
    PicturePoller poller(
        [&](const std::string& address, std::stop_token) {
            ++checks;
            PictureResult r;
            r.report.address = address;
            return r;
        },
        [] {
            return std::optional(std::vector<std::string>{"10.1.1.1", "10.1.1.2"});
        },
        600000, 4);
    poller.Start();
    for (int i = 0; i < 100 && checks.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point t = Clock::now();
    poller.Stop();
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(2));
    EXPECT_EQ(checks.load(), 1);  // the second was due five minutes in
}

}  // namespace
}  // namespace tavrin::ctl
