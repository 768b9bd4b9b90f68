#pragma once
// serve's picture checks in one long-lived tavrin-picture (--checks-from-stdin) instead of a
// process a check: FFmpeg's libraries mapped once, not once a stream. Started when a check
// needs it; each check a request line on its standard input (picture_report.h's
// CheckRequest, the arguments a one-check child would get), each answer a line on its
// standard output, read by a thread this object owns. The process keeps each check's bounds
// (time, bytes, frame sizes) per check and sizes its address space for `atOnce` checks; the
// caller keeps to that many at once.
//
// A stream that crashes libav ends the process and every check in flight in it: those come
// back lost (nullopt), and the caller checks each again alone in a process of its own
// (CheckPicture), so the crash ends only its own check. The next check starts a new process.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "ctl/picture_check.h"
#include "picture/picture_report.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {

class PictureDecoder {
  public:
    PictureDecoder(std::string program, std::size_t atOnce);
    ~PictureDecoder();  // kills the process by its pid, reaps it, joins the reader
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // One check, on the calling thread (a pool's worker); thread-safe. nullopt: the process
    // ended (or could not start) before its answer. A stop request ends the wait at once
    // (not-checked). No answer within the check's bound and 3 s: the process is stuck on
    // it and is killed (not-checked; the other checks in flight come back lost).
    std::optional<picture::PictureReport> Check(const std::string& address,
                                                const PictureCheckOptions& options,
                                                std::stop_token stop = {});

    // The process's pid while one runs, else -1.
    pid_t Pid() const;

  private:
    struct Pending {
        std::optional<picture::PictureReport> report;
        bool lost = false;
    };
    bool StartLocked();
    // The reader's thread: answers to their checks until the process's output ends, then
    // the process killed (if it is not gone), reaped, and its checks in flight lost.
    void Read(std::stop_token stop, int fd, pid_t pid);

    std::string program_;
    std::size_t atOnce_;
    mutable std::mutex mutex_;  // guards everything below but reader_
    std::condition_variable_any changed_;
    pid_t pid_ = -1;
    bool ending_ = false;  // killed, its reader not done yet
    // Our end of its standard input and output: a socket, so that a write to a process that
    // died fails (MSG_NOSIGNAL) instead of raising SIGPIPE in tavrinctl.
    UniqueFd channel_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, Pending> pending_;  // the checks in flight in the process
    std::jthread reader_;                       // last: stopped before the fields above go
};

}  // namespace tavrin::ctl
