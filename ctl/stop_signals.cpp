#include "ctl/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tavrin::ctl {

StopSignals::StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &old_);
    fd_.Reset(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
}

StopSignals::~StopSignals() {
    Poll();  // one still pending would end the program as soon as the mask goes
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool StopSignals::Poll() {
    signalfd_siginfo info{};
    while (fd_.valid() && ::read(fd_.get(), &info, sizeof info) == sizeof info)
        if (signal_ == 0) signal_ = static_cast<int>(info.ssi_signo);
    return signal_ != 0;
}

}  // namespace tavrin::ctl
