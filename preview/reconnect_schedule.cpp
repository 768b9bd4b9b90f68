/*
 * Keeps the start of the current outage and of the last attempt, and derives each due time from
 * these and the time passed in.
 */
#include "preview/reconnect_schedule.h"

#include <algorithm>

namespace tavrin::preview {

std::chrono::milliseconds ReconnectSchedule::periodAt(Clock::time_point attempt) const {
    return attempt - *outageStart_ < kEarlyPhase ? kEarlyPeriod : kLatePeriod;
}

ReconnectSchedule::Clock::time_point ReconnectSchedule::Lost(Clock::time_point now) {
    if (!outageStart_) {
        outageStart_ = now;
        lastAttempt_.reset();
        attempts_ = 0;
    }
    if (!lastAttempt_) return *outageStart_ + kFirstDelay;
    // An attempt that fails 0.5 s after it started in the early phase leaves 1.5 s to wait; max
    // keeps an overdue time out of the past.
    return std::max(now, *lastAttempt_ + periodAt(*lastAttempt_));
}

ReconnectSchedule::Clock::time_point ReconnectSchedule::AttemptStarted(Clock::time_point now) {
    if (!outageStart_) outageStart_ = now;
    lastAttempt_ = now;
    ++attempts_;
    return now + periodAt(now);
}

void ReconnectSchedule::Reset() {
    outageStart_.reset();
    lastAttempt_.reset();
    attempts_ = 0;
}

}  // namespace tavrin::preview
