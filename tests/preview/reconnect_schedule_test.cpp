// ReconnectSchedule: when the preview tries again, driven by a script of events and times.

#include <gtest/gtest.h>

#include <vector>

#include "preview/reconnect_schedule.h"

namespace tavrin::preview {
namespace {

enum class Op { Lost, Attempt, Reset };

struct Step {
    Op op;
    int atMs;
    int dueMs;  // the next attempt's time (ignored for Reset)
};

struct ScheduleCase {
    const char* name;
    std::vector<Step> steps;
    int attemptsAtEnd;
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

class ScheduleTable : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTable, AttemptsFollowTheOutage) {
    using Clock = ReconnectSchedule::Clock;
    const Clock::time_point t0 = Clock::now();
    auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    ReconnectSchedule schedule;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& s = GetParam().steps[i];
        if (s.op == Op::Reset) {
            schedule.Reset();
            EXPECT_FALSE(schedule.inOutage());
            continue;
        }
        const Clock::time_point due =
            s.op == Op::Lost ? schedule.Lost(at(s.atMs)) : schedule.AttemptStarted(at(s.atMs));
        EXPECT_EQ(due, at(s.dueMs)) << "step " << i << " at " << s.atMs << " ms";
        EXPECT_TRUE(schedule.inOutage());
    }
    EXPECT_EQ(schedule.attempts(), GetParam().attemptsAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Reconnect, ScheduleTable,
    testing::Values(ScheduleCase{"FirstAfterOneSecond", {{Op::Lost, 0, 1000}}, 0},
                    // Failed attempts wait for their slot; the slots are 2 s apart, start to start.
                    ScheduleCase{"EveryTwoSeconds",
                                 {{Op::Lost, 0, 1000},
                                  {Op::Attempt, 1000, 3000},
                                  {Op::Lost, 1100, 3000},
                                  {Op::Attempt, 3000, 5000},
                                  {Op::Lost, 4900, 5000},
                                  {Op::Attempt, 5000, 7000}},
                                 3},
                    // An attempt that fails after its slot has passed is followed at once.
                    ScheduleCase{
                        "LateFailureRetriesAtOnce",
                        {{Op::Lost, 0, 1000}, {Op::Attempt, 1000, 3000}, {Op::Lost, 4000, 4000}},
                        1},
                    // The first minute counts from the first loss; after it, every 10 s.
                    ScheduleCase{"TenSecondsAfterTheFirstMinute",
                                 {{Op::Lost, 0, 1000},
                                  {Op::Attempt, 59000, 61000},
                                  {Op::Lost, 59500, 61000},
                                  {Op::Attempt, 61000, 71000},
                                  {Op::Lost, 62000, 71000},
                                  {Op::Attempt, 71000, 81000}},
                                 3},
                    // Losses during the outage never move its start.
                    ScheduleCase{"RepeatedLossKeepsTheOutage",
                                 {{Op::Lost, 0, 1000},
                                  {Op::Lost, 500, 1000},
                                  {Op::Attempt, 1000, 3000},
                                  {Op::Lost, 30000, 30000},
                                  {Op::Attempt, 60500, 70500}},
                                 2},
                    // A picture ends the outage: the next loss starts a new one, 1 s again.
                    ScheduleCase{"ResetStartsANewOutage",
                                 {{Op::Lost, 0, 1000},
                                  {Op::Attempt, 61000, 71000},
                                  {Op::Reset, 0, 0},
                                  {Op::Lost, 80000, 81000},
                                  {Op::Attempt, 81000, 83000}},
                                 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::preview
