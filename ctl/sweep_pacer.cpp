/*
 * Works out which sends of a scan are due at a given time and when the caller should ask again.
 * Take() moves the schedule forward: it counts due broadcasts, walks the current round of
 * addresses and builds the next round when that one is used up. Wake() and Finished() read the
 * same counters and gates without changing them, so the caller loops over Take(), Finished() and a
 * sleep until Wake().
 */
#include "ctl/sweep_pacer.h"

#include <algorithm>

namespace tavrin::ctl {
namespace {

constexpr auto kCatchUp = std::chrono::milliseconds(5);

}  // namespace

// all_ is declared before round_, so the list is moved in first and then copied for round one. At
// 5000 per second interval_ is 200 us.
SweepPacer::SweepPacer(const Pace& pace, std::vector<std::uint32_t> oneByOne,
                       Clock::time_point start)
    : pace_(pace),
      start_(start),
      interval_(std::chrono::nanoseconds(1'000'000'000LL / std::max(1, pace.ratePerSecond))),
      all_(std::move(oneByOne)),
      round_(all_),
      nextSend_(start),
      roundGate_(start),
      lastSend_(start) {
    pace_.rounds = std::max(1, pace_.rounds);
    pace_.unicastTries = std::max(1, pace_.unicastTries);
    pace_.window = std::max(pace_.window, std::chrono::milliseconds(1));
}

bool SweepPacer::BroadcastDue(Clock::time_point now) const {
    // With 3 rounds in 3000 ms the broadcasts fall due at 0, 1000 and 2000 ms.
    return pace_.broadcast && broadcastsSent_ < pace_.rounds &&
           now >= start_ + pace_.window * broadcastsSent_ / pace_.rounds;
}

bool SweepPacer::UnicastDone() const {
    return at_ >= round_.size() && (pass_ + 1 >= pace_.unicastTries || emptyRound_);
}

SweepPacer::Clock::time_point SweepPacer::Deadline() const {
    return std::max(start_ + pace_.window, lastSend_ + pace_.window / pace_.rounds);
}

SweepPacer::Due SweepPacer::Take(Clock::time_point now,
                                 const std::function<bool(std::uint32_t)>& answered) {
    Due due;
    while (BroadcastDue(now)) {
        ++due.broadcasts;
        ++broadcastsSent_;
    }
    // A wake-up that came late catches up on at most 5 ms of the schedule at once; after a
    // longer stall it goes on from now.
    nextSend_ = std::max(nextSend_, now - kCatchUp);
    while (!UnicastDone() && now >= nextSend_ && now >= roundGate_) {
        if (at_ >= round_.size()) {
            // The next round: the addresses that have not answered yet.
            std::vector<std::uint32_t> left;
            for (std::uint32_t a : all_)
                if (!answered(a)) left.push_back(a);
            round_ = std::move(left);
            emptyRound_ = round_.empty();
            at_ = 0;
            ++pass_;
            // Pass 1 of a 3000 ms window with 3 rounds may not start before 1000 ms, however
            // quickly pass 0 ended.
            roundGate_ = std::max(now, start_ + pace_.window * pass_ / pace_.rounds);
            continue;
        }
        const std::uint32_t address = round_[at_++];
        // A skipped address leaves nextSend_ alone, so it uses up no send slot.
        if (answered(address)) continue;
        due.addresses.push_back(address);
        lastSend_ = now;
        nextSend_ += interval_;
        if (pass_ == 0) ++probedOnce_;
    }
    return due;
}

bool SweepPacer::Finished(Clock::time_point now) const {
    const bool sending = !UnicastDone() || (pace_.broadcast && broadcastsSent_ < pace_.rounds);
    return !sending && now >= Deadline();
}

SweepPacer::Clock::time_point SweepPacer::Wake() const {
    auto wake = Deadline();
    if (pace_.broadcast && broadcastsSent_ < pace_.rounds)
        wake = std::min(wake, start_ + pace_.window * broadcastsSent_ / pace_.rounds);
    if (!UnicastDone()) wake = std::min(wake, std::max(nextSend_, roundGate_));
    return wake;
}

}  // namespace tavrin::ctl
