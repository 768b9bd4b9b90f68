// A scan's two pieces alone: the pace of its sends on a clock the test turns, and the answers
// it keeps, from datagrams the test hands it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ctl/scan_answers.h"
#include "ctl/sweep_pacer.h"
#include "protocol/host_range.h"
#include "protocol/udp_messages.h"

namespace tavrin::ctl {
namespace {

using std::chrono::milliseconds;
using Clock = SweepPacer::Clock;

const Clock::time_point kStart{std::chrono::seconds(100)};

long long MsOf(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(t - kStart).count();
}

// Ten addresses at 100 a second; the third answers its first probe. The first round probes all
// ten 10 ms apart, the second (no sooner than a third of the window) only the nine silent
// ones; then answers are waited for until the window ends.
TEST(SweepPacer, ProbesAtItsRateAndAgainOnlyWhileUnanswered) {
    SweepPacer::Pace pace;
    pace.ratePerSecond = 100;
    pace.window = milliseconds(300);
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t a = 1; a <= 10; ++a) addresses.push_back(a);
    SweepPacer pacer(pace, addresses, kStart);
    std::unordered_set<std::uint32_t> answered;
    std::vector<std::pair<long long, std::uint32_t>> sent;
    Clock::time_point now = kStart;
    for (; !pacer.Finished(now) && now < kStart + std::chrono::seconds(2); now += milliseconds(1)) {
        const SweepPacer::Due due =
            pacer.Take(now, [&](std::uint32_t a) { return answered.count(a) != 0; });
        EXPECT_EQ(due.broadcasts, 0);
        for (std::uint32_t a : due.addresses) {
            sent.emplace_back(MsOf(now), a);
            if (a == 3) answered.insert(a);
        }
        if (now == kStart) {
            EXPECT_EQ(MsOf(pacer.Wake()), 10);
        }
    }
    ASSERT_EQ(sent.size(), 19u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(sent[i], std::make_pair(static_cast<long long>(10 * i), addresses[i])) << i;
    for (std::size_t i = 10; i < 19; ++i) {
        EXPECT_NE(sent[i].second, 3u);
        EXPECT_EQ(sent[i].first, static_cast<long long>(100 + 10 * (i - 10))) << i;
    }
    EXPECT_EQ(pacer.probedOnce(), 10u);
    EXPECT_EQ(MsOf(now), 300);  // the window, as the last probe's tail ends sooner
}

// After a stall the schedule goes on from 5 ms ago: no burst of everything that was due.
TEST(SweepPacer, ALateWakeUpCatchesUpOnFiveMillisecondsOnly) {
    SweepPacer::Pace pace;
    pace.ratePerSecond = 1000;
    pace.unicastTries = 1;
    std::vector<std::uint32_t> addresses(100);
    for (std::uint32_t a = 0; a < 100; ++a) addresses[a] = a + 1;
    SweepPacer pacer(pace, addresses, kStart);
    const auto none = [](std::uint32_t) { return false; };
    EXPECT_EQ(pacer.Take(kStart, none).addresses.size(), 1u);
    EXPECT_EQ(pacer.Take(kStart + milliseconds(50), none).addresses.size(), 6u);  // 45..50 ms
    EXPECT_EQ(MsOf(pacer.Wake()), 51);
}

// The broadcast goes out `rounds` times, round k at k/rounds of the window.
TEST(SweepPacer, BroadcastRoundsAcrossTheWindow) {
    SweepPacer::Pace pace;
    pace.broadcast = true;
    pace.window = milliseconds(300);
    SweepPacer pacer(pace, {}, kStart);
    const auto none = [](std::uint32_t) { return false; };
    const std::pair<int, int> steps[] = {{0, 1}, {99, 0}, {100, 1}, {250, 1}, {1000, 0}};
    for (const auto& [ms, broadcasts] : steps)
        EXPECT_EQ(pacer.Take(kStart + milliseconds(ms), none).broadcasts, broadcasts) << ms;
    SweepPacer fresh(pace, {}, kStart);
    EXPECT_EQ(MsOf(fresh.Wake()), 0);
    EXPECT_FALSE(fresh.Finished(kStart + milliseconds(400)));  // nothing sent yet
    fresh.Take(kStart + milliseconds(250), none);
    EXPECT_EQ(MsOf(fresh.Wake()), 300);
    EXPECT_FALSE(fresh.Finished(kStart + milliseconds(299)));
    EXPECT_TRUE(fresh.Finished(kStart + milliseconds(300)));
}

std::string Reply(std::uint8_t last, const std::string& text) {
    NetworkInfoReply r;
    r.identifier = {0x00, 0x1c, 0x27, 0x4d, 0x01, last};
    r.address24 = {255, 255, 255, 0};
    r.address28 = {10, 0, 0, 254};
    r.text = text;
    const auto bytes = r.Encode();
    return {bytes.begin(), bytes.end()};
}

TEST(ScanAnswers, KeepsTheFirstReplyOfEachSenderThatCounts) {
    const std::uint32_t one = *ParseAddress("10.0.0.1"), two = *ParseAddress("10.0.0.2"),
                        stranger = *ParseAddress("10.0.0.9");
    ScanProgress progress;
    ScanAnswers answers(false, {one, two}, &progress);
    EXPECT_TRUE(answers.Take(two, Reply(2, "TVR-1000")));
    EXPECT_FALSE(answers.Take(two, Reply(7, "again")));
    EXPECT_FALSE(answers.Take(stranger, Reply(9, "not asked")));
    EXPECT_FALSE(answers.Take(one, std::string_view("short")));
    EXPECT_FALSE(answers.answered(one));
    EXPECT_TRUE(answers.Take(one, Reply(1, "教室")));
    EXPECT_EQ(progress.found.load(), 2u);
    const std::vector<Discovered> hosts = answers.TakeHosts();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].address, "10.0.0.1");
    EXPECT_EQ(hosts[1].address, "10.0.0.2");
    EXPECT_EQ(hosts[1].identifier, "00:1c:27:4d:01:02");
    EXPECT_EQ(hosts[1].netmask, "255.255.255.0");
    EXPECT_EQ(hosts[1].gateway, "10.0.0.254");
    EXPECT_EQ(hosts[1].model, "TVR-1000");

    // After a broadcast every sender counts.
    ScanAnswers broadcast(true, {});
    EXPECT_TRUE(broadcast.Take(stranger, Reply(9, "")));
    EXPECT_TRUE(broadcast.answered(stranger));
}

}  // namespace
}  // namespace tavrin::ctl
