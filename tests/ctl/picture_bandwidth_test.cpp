// The picture checks' bandwidth cap on a clock the test turns: a pass of hosts due one after
// another over the interval, at most N at once, each started only when the cap lets it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "ctl/picture_bandwidth.h"

namespace tavrin::ctl {
namespace {

using Clock = PictureBandwidth::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{std::chrono::seconds(100)};
constexpr double kMbit = 1e6 / 8;  // bytes a second

double SecondsOf(Clock::time_point t) { return std::chrono::duration<double>(t - kStart).count(); }

struct Pass {
    std::vector<double> due, started;  // a host's, seconds into the pass
    double largest = 0;                // the largest reservation
};

// Host i of n due at interval * i / n; each check lasts `checkTakes` and reads `reads` bytes;
// `known`: the hosts' last checks measured it. 10 ms ticks, the earliest due host first.
Pass RunPass(PictureBandwidth& cap, int hosts, double reads, bool known, double checkTakes,
             double interval, std::size_t atOnce) {
    struct Running {
        double end, reserved;
    };
    std::vector<Running> running;
    Pass pass;
    const std::optional<double> expected = known ? std::optional(reads) : std::nullopt;
    for (Clock::time_point now = kStart; pass.started.size() < static_cast<std::size_t>(hosts) &&
                                         now < kStart + std::chrono::minutes(10);
         now += milliseconds(10)) {
        const double t = SecondsOf(now);
        for (auto r = running.begin(); r != running.end();) {
            if (r->end > t + 1e-9) {
                ++r;
                continue;
            }
            cap.Settle(r->reserved, reads, now);
            r = running.erase(r);
        }
        while (pass.started.size() < static_cast<std::size_t>(hosts) && running.size() < atOnce) {
            const double due = interval * static_cast<double>(pass.started.size()) / hosts;
            if (due > t + 1e-9 || cap.Reserve(expected, now) != Clock::duration::zero()) break;
            pass.due.push_back(due);
            pass.started.push_back(t);
            pass.largest = std::max(pass.largest, cap.Reservation(expected));
            running.push_back({t + checkTakes, cap.Reservation(expected)});
        }
    }
    return pass;
}

TEST(PictureBandwidth, CapsTheBytesStartedInAnySpanAndLetsEveryHostThrough) {
    struct Case {
        const char* name;
        double capMbit;
        int hosts;
        double reads;  // bytes a check
        bool known;
        double interval;
        std::size_t atOnce;
        double maxDelay;     // no start later than its turn + this
        double lastStartBy;  // the last start no sooner than this (the cap holding back)
    } cases[] = {
        // A campus VLAN under the default cap: 2 Mbit/s streams, checks of 1.2 s.
        {"under the cap nothing waits", 50, 250, 2 * kMbit * 1.2, true, 60, 16, 0, 0},
        {"no cap", 0, 250, 8 * kMbit * 1.2, true, 60, 16, 0, 0},
        // The first pass, no host measured yet: each reserves 6 s of the cap shared by 16 (2.3
        // MB), gets back what it did not read, and none waits.
        {"unknown hosts reserve the bound", 50, 250, 2 * kMbit * 1.2, false, 60, 16, 0, 0},
        // 20 hosts' 300 KB in 10 s is 4.8 Mbit/s against 2: each check (over the 250 KB burst)
        // starts on a full bucket, 1.2 s after the one before.
        {"a cap below the demand spreads the starts", 2, 20, 2 * kMbit * 1.2, true, 10, 16, 13.3,
         22.8},
        // 600 KB a check against a 125 KB burst: one check every 4.8 s.
        {"a cap below one stream still makes progress", 1, 5, 4 * kMbit * 1.2, true, 5, 16, 15.2,
         19.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = c.capMbit * kMbit;
        PictureBandwidth cap(rate, 6, c.atOnce, kStart);
        const Pass pass = RunPass(cap, c.hosts, c.reads, c.known, 1.2, c.interval, c.atOnce);
        ASSERT_EQ(pass.started.size(), static_cast<std::size_t>(c.hosts));
        double latest = 0;
        for (std::size_t i = 0; i < pass.started.size(); ++i)
            latest = std::max(latest, pass.started[i] - pass.due[i]);
        EXPECT_LE(latest, c.maxDelay + 0.011);
        std::printf("%s: the latest start %.2f s after its turn, the last at %.2f s\n", c.name,
                    latest, pass.started.back());
        EXPECT_GE(pass.started.back(), c.lastStartBy - 0.011);
        if (rate == 0) continue;
        // The bytes of the checks started over any span from one start to a later one: at most
        // the cap over it, the burst (a second of the cap) and what one reservation holds
        // beyond the burst.
        for (std::size_t a = 0; a < pass.started.size(); ++a) {
            double bytes = 0;
            for (std::size_t b = a; b < pass.started.size(); ++b) {
                bytes += c.reads;
                const double span = pass.started[b] - pass.started[a];
                ASSERT_LE(bytes, rate * span + rate + std::max(0.0, pass.largest - rate) + 1)
                    << "from start " << a << " to " << b;
            }
        }
    }
}

// A host not measured reserves the bound; what it did not read comes back when it ends, so the
// next one need not wait for the cap to refill.
TEST(PictureBandwidth, AnUnknownHostReservesTheBoundAndSettles) {
    const double rate = 8 * kMbit;  // 1 MB/s, the burst 1 MB
    PictureBandwidth cap(rate, 6, 4, kStart);
    const double bound = rate * 6 / 4;  // 1.5 MB
    EXPECT_DOUBLE_EQ(cap.Reservation(std::nullopt), bound);
    EXPECT_DOUBLE_EQ(cap.Reservation(300e3), 300e3);
    ASSERT_EQ(cap.Reserve(std::nullopt, kStart), Clock::duration::zero());  // full bucket
    // 0.5 MB in debt: the next waits 1.5 s for the full bucket its 1.5 MB needs.
    const auto wait = cap.Reserve(std::nullopt, kStart);
    EXPECT_NEAR(std::chrono::duration<double>(wait).count(), 1.5, 1e-6);
    // The first read 300 KB in 0.5 s: 1.2 MB back and 0.5 MB refilled, the bucket full again.
    const Clock::time_point end = kStart + milliseconds(500);
    cap.Settle(bound, 300e3, end);
    EXPECT_EQ(cap.Reserve(std::nullopt, end), Clock::duration::zero());
    // A check that measured nothing (killed, unreachable) keeps what it reserved.
    cap.Settle(bound, std::nullopt, end);
    EXPECT_NEAR(std::chrono::duration<double>(cap.Reserve(300e3, end)).count(), 0.8, 1e-6);
}

TEST(PictureBandwidth, BytesReadAreTheVideosBitRateOverTheCheck) {
    picture::PictureReport r;
    EXPECT_FALSE(PictureBandwidth::BytesRead(r));  // unreachable: no bit rate
    r.bitRate = 2e6;
    r.seconds = 1.5;
    EXPECT_DOUBLE_EQ(PictureBandwidth::BytesRead(r).value_or(0), 375e3);
}

}  // namespace
}  // namespace tavrin::ctl
