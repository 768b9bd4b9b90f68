#include "ctl/picture_bandwidth.h"

#include <algorithm>

namespace tavrin::ctl {

PictureBandwidth::PictureBandwidth(double bytesPerSecond, int checkSeconds, std::size_t atOnce,
                                   Clock::time_point start)
    : rate_(std::max(0.0, bytesPerSecond)),
      burst_(rate_),
      unknown_(rate_ * std::max(1, checkSeconds) /
               static_cast<double>(std::max<std::size_t>(1, atOnce))),
      level_(burst_),
      at_(start) {}

std::optional<double> PictureBandwidth::BytesRead(const picture::PictureReport& report) {
    if (report.bitRate < 0 || report.seconds < 0) return std::nullopt;
    return report.bitRate / 8 * report.seconds;
}

double PictureBandwidth::Reservation(std::optional<double> known) const {
    return known ? std::max(0.0, *known) : unknown_;
}

void PictureBandwidth::Refill(Clock::time_point now) {
    if (now > at_) {
        level_ =
            std::min(burst_, level_ + rate_ * std::chrono::duration<double>(now - at_).count());
        at_ = now;
    }
}

PictureBandwidth::Clock::duration PictureBandwidth::Reserve(std::optional<double> known,
                                                            Clock::time_point now) {
    if (!capped()) return Clock::duration::zero();
    const double bytes = Reservation(known);
    const std::lock_guard lock(mutex_);
    Refill(now);
    // A check larger than the burst waits for a full bucket and leaves the rest as debt.
    const double needed = std::min(bytes, burst_);
    if (level_ >= needed) {
        level_ -= bytes;
        return Clock::duration::zero();
    }
    const double seconds = (needed - level_) / rate_;
    return std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        std::chrono::milliseconds(1));
}

void PictureBandwidth::Settle(double reserved, std::optional<double> read, Clock::time_point now) {
    if (!capped() || !read) return;
    const std::lock_guard lock(mutex_);
    Refill(now);
    level_ = std::min(burst_, level_ + reserved - std::max(0.0, *read));
}

}  // namespace tavrin::ctl
