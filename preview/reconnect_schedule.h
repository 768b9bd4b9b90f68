#pragma once
// When the preview tries again after its stream ended or failed while previewing: 1 s after
// the outage began, then an attempt every 2 s (start to start) during the outage's first
// minute, then every 10 s. An attempt that has brought no picture when the next one is due
// is given up for it, so at most one is in flight. Pure: the caller passes the time, so a
// test needs neither a clock nor a thread.

#include <chrono>
#include <optional>

namespace tavrin::preview {

class ReconnectSchedule {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kEarlyPeriod{2000};
    static constexpr std::chrono::milliseconds kLatePeriod{10000};
    static constexpr std::chrono::milliseconds kEarlyPhase{60000};

    // The stream (or an attempt) ended or failed at now: when the next attempt is due.
    // The first loss after a picture starts an outage.
    Clock::time_point Lost(Clock::time_point now);
    // An attempt starts at now: when the next one is due unless this one brings the picture.
    Clock::time_point AttemptStarted(Clock::time_point now);
    // The picture is back (or the operator stopped the preview): no outage.
    void Reset();

    bool inOutage() const { return outageStart_.has_value(); }
    std::optional<Clock::time_point> outageStart() const { return outageStart_; }
    int attempts() const { return attempts_; }

  private:
    std::chrono::milliseconds periodAt(Clock::time_point attempt) const;

    std::optional<Clock::time_point> outageStart_;
    std::optional<Clock::time_point> lastAttempt_;
    int attempts_ = 0;
};

}  // namespace tavrin::preview
