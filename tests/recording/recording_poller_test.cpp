// PollRecordingState: the status read, the caption reported only on a change of the low
// 16 bits, nothing sent while polling is paused, and a thread that stops when asked, also in
// the middle of a request.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "recording/recording_poller.h"

namespace tavrin::recording {
namespace {

struct Reply {
    int result;
    std::string value;
};

struct PollCase {
    const char* name;
    std::vector<Reply> replies;
    std::vector<std::string> captions;  // in the order reported
    std::uint16_t finalStatus;
};

class PollerTable : public testing::TestWithParam<PollCase> {};

TEST_P(PollerTable, ReportsCaptionsOnChangeOnly) {
    PolledHost state;
    state.credentials.Set({"admin", "123456", "10.1.2.3"});
    std::deque<Reply> replies(GetParam().replies.begin(), GetParam().replies.end());
    std::vector<std::string> captions;
    RecordingPoller poller(
        state,
        [&](const DeviceCredentials& credentials, std::string& value, std::stop_token) {
            EXPECT_EQ(credentials.hostAddress, "10.1.2.3");
            Reply r = replies.front();
            replies.pop_front();
            if (r.result == 0) value = r.value;
            return r.result;
        },
        [&](const char* caption) { captions.emplace_back(caption); });
    for (std::size_t i = 0; i < GetParam().replies.size(); ++i) poller.PollOnce();
    EXPECT_EQ(captions, GetParam().captions);
    EXPECT_EQ(state.alarmStatus.load(), GetParam().finalStatus);
}

const std::string kStop = "停止录制";
const std::string kStart = "开始录制";

INSTANTIATE_TEST_SUITE_P(
    Table, PollerTable,
    testing::Values(PollCase{"Recording", {{0, "16"}}, {kStop}, 16},
                    PollCase{"FirstZeroKeepsTemplateCaption", {{0, "0"}}, {}, 0},
                    PollCase{"RecordingThenStopped", {{0, "16"}, {0, "0"}}, {kStop, kStart}, 0},
                    PollCase{"BitZeroIsNotRecording", {{0, "1"}}, {kStart}, 1},
                    PollCase{"OnlyLow16Bits", {{0, "65552"}}, {kStop}, 16},
                    PollCase{"Low16BitsEqualLastShown", {{0, "16"}, {0, "65552"}}, {kStop}, 16},
                    PollCase{"SameValueTwiceWrittenOnce", {{0, "16"}, {0, "16"}}, {kStop}, 16},
                    PollCase{
                        "FailureChangesNothing", {{0, "16"}, {-1, "0"}, {1, "0"}}, {kStop}, 16},
                    PollCase{"NoDigitsCountAsZero", {{0, "16"}, {0, "abc"}}, {kStop, kStart}, 0},
                    PollCase{"ValueWithTrailingText", {{0, " 48\r\n"}}, {kStop}, 48}),
    [](const testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

TEST(RecordingPoller, SendsNothingWhilePaused) {
    PolledHost state;
    state.pollEnabled = 0;
    int queries = 0;
    RecordingPoller poller(
        state,
        [&](const DeviceCredentials&, std::string&, std::stop_token) { return ++queries, 0; }, {});
    poller.PollOnce();
    EXPECT_EQ(queries, 0);
    state.pollEnabled = 1;
    poller.PollOnce();
    EXPECT_EQ(queries, 1);
}

TEST(RecordingPoller, ThreadPollsAtOnceAndStopsWithinItsSleep) {
    PolledHost state;
    state.alarmStatus = 7;
    std::mutex mutex;
    std::condition_variable polled;
    int queries = 0;
    // A sleep far longer than the test timeout: Stop must wake it.
    RecordingPoller poller(
        state,
        [&](const DeviceCredentials&, std::string& value, std::stop_token) {
            std::lock_guard lock(mutex);
            ++queries;
            value = "16";
            polled.notify_all();
            return 0;
        },
        {}, 3600 * 1000);
    poller.Start();
    {
        std::unique_lock lock(mutex);
        polled.wait(lock, [&] { return queries > 0; });
    }
    poller.Stop();
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(state.alarmStatus.load(), 16);
}

TEST(RecordingPoller, StopEndsARequestUnderWay) {
    PolledHost state;
    std::mutex mutex;
    std::condition_variable_any changed;
    bool asking = false;
    // A request that takes 20 s unless its stop token ends it.
    RecordingPoller poller(state,
                           [&](const DeviceCredentials&, std::string&, std::stop_token stop) {
                               std::unique_lock lock(mutex);
                               asking = true;
                               changed.notify_all();
                               changed.wait_for(lock, stop, std::chrono::seconds(20),
                                                [] { return false; });
                               return -1;
                           },
                           {});
    poller.Start();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return asking; });
    }
    const auto start = std::chrono::steady_clock::now();
    poller.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tavrin::recording
