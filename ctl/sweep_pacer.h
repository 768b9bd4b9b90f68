#pragma once
// The pace of a scan's sends, without a clock or a socket: the caller says what time it is,
// sends what is due and sleeps until Wake(). The broadcast goes out `rounds` times, round k at
// k/rounds of the window; the addresses probed one by one go at ratePerSecond (a late wake-up
// catches up on at most 5 ms' worth at once, so the rate holds over any second), round after
// round, a later round only to those that have not answered and no sooner than its share of
// the window. Answers are waited for until the window ends, or a third of it after the last
// probe when the probes take longer than that.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavrin::ctl {

class SweepPacer {
  public:
    using Clock = std::chrono::steady_clock;

    struct Pace {
        bool broadcast = false;
        int rounds = 3;        // of the broadcast, and the rounds' shares of the window
        int unicastTries = 2;  // probes of an address, while it has not answered
        int ratePerSecond = 5000;
        std::chrono::milliseconds window{3000};
    };
    // The sends due at one moment: the broadcasts first, then the addresses in order.
    struct Due {
        int broadcasts = 0;
        std::vector<std::uint32_t> addresses;
    };

    SweepPacer(const Pace& pace, std::vector<std::uint32_t> oneByOne, Clock::time_point start);

    // What is due at `now`; answered(a) tells whether address a has answered so far.
    Due Take(Clock::time_point now, const std::function<bool(std::uint32_t)>& answered);
    // Nothing more to send and the time for answers is over.
    bool Finished(Clock::time_point now) const;
    // When something is due next, else when the time for answers ends.
    Clock::time_point Wake() const;
    // Addresses probed at least once.
    std::size_t probedOnce() const { return probedOnce_; }

  private:
    bool BroadcastDue(Clock::time_point now) const;
    bool UnicastDone() const;
    Clock::time_point Deadline() const;

    Pace pace_;
    Clock::time_point start_;
    Clock::duration interval_;
    std::vector<std::uint32_t> all_;    // the addresses to probe one by one
    std::vector<std::uint32_t> round_;  // this round's
    std::size_t at_ = 0;                // the next of round_
    int pass_ = 0;
    bool emptyRound_ = false;  // a later round found every address answered
    int broadcastsSent_ = 0;
    Clock::time_point nextSend_, roundGate_, lastSend_;
    std::size_t probedOnce_ = 0;
};

}  // namespace tavrin::ctl
