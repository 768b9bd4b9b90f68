#pragma once
// SIGINT and SIGTERM read from a descriptor instead of ending the program, so a command can
// finish what it is doing and say what it did. Made on the main thread before any other
// thread starts (they inherit the signals blocked); gives the old mask back when it goes.

#include <signal.h>

#include "protocol/unique_fd.h"

namespace tavrin::ctl {

class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }  // readable once a signal came
    // Whether a signal came (reads what is pending; never blocks).
    bool Poll();
    int signal() const { return signal_; }  // the first one, 0 before any
    // The exit status for the signal: 128 + its number.
    int ExitStatus() const { return 128 + signal_; }

  private:
    sigset_t old_{};
    UniqueFd fd_;
    int signal_ = 0;
};

}  // namespace tavrin::ctl
