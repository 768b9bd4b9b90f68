#pragma once
// The bandwidth cap of serve's picture checks, without a clock: the caller says what time it
// is. A token bucket in bytes, refilled at the cap and holding one second of it (the burst).
// Before a check starts it reserves what the check is expected to read: the host's last
// check's bytes, else what a check may read when `atOnce` checks share the cap for their whole
// `checkSeconds`. A check starts when its reservation fits; one larger than the burst starts on
// a full bucket and leaves it in debt, so a cap below one stream's rate still lets one check
// through now and then. When the check ends, what it read in fact is settled against what it
// reserved. The bytes reserved in any span of W seconds are then at most cap * W + the burst
// (+ what one check reserves beyond the burst). Thread-safe.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

#include "picture/picture_report.h"

namespace tavrin::ctl {

class PictureBandwidth {
  public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0: no cap, every reservation fits at once.
    PictureBandwidth(double bytesPerSecond, int checkSeconds, std::size_t atOnce,
                     Clock::time_point start);

    // What a check of a host reads, from its last report (its video's bit rate over the
    // check's time); nothing when that check measured no bit rate.
    static std::optional<double> BytesRead(const picture::PictureReport& report);

    // Reserves the bytes of a check expected to read `known` (nothing: a host not measured
    // yet) and returns 0 when the check may start now; else nothing is reserved and it returns
    // how long until the reservation would fit (other checks aside).
    Clock::duration Reserve(std::optional<double> known, Clock::time_point now);
    // Puts back what a check reserved beyond what it read, or takes what it read beyond; a
    // check that measured nothing (read: nothing, e.g. killed) keeps its reservation.
    void Settle(double reserved, std::optional<double> read, Clock::time_point now);
    // What Reserve takes for a check expected to read `known`.
    double Reservation(std::optional<double> known) const;

    bool capped() const { return rate_ > 0; }
    double bytesPerSecond() const { return rate_; }

  private:
    void Refill(Clock::time_point now);  // under mutex_

    const double rate_;
    const double burst_;
    const double unknown_;
    std::mutex mutex_;
    double level_;  // bytes; below 0: debt
    Clock::time_point at_;
};

}  // namespace tavrin::ctl
