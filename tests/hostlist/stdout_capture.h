#pragma once
// Captures what the process writes to standard output (file descriptor 1) while it lives;
// the host list's diagnostic lines go there.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostlist/diagnostic_output.h"

class StdoutCapture {
  public:
    StdoutCapture() {
        // The diagnostic lines are written by a thread of their own: what is queued before
        // belongs to the output before.
        tavrin::hostlist::Diagnostics().Flush();
        std::fflush(stdout);
        char pattern[] = "/tmp/tavrin-stdout-XXXXXX";
        fd_ = ::mkstemp(pattern);
        ::unlink(pattern);
        saved_ = ::dup(1);
        ::dup2(fd_, 1);
    }
    ~StdoutCapture() { Restore(); }
    // Everything written so far, and the capture ended.
    std::string Take() {
        Restore();
        std::string text;
        char buf[4096];
        ssize_t n;
        ::lseek(fd_, 0, SEEK_SET);
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) text.append(buf, n);
        return text;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        tavrin::hostlist::Diagnostics().Flush();
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }
    int fd_ = -1;
    int saved_ = -1;
};
