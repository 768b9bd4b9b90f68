/*
 * Shares one child process among checks made from several threads. A caller sends a request line
 * with a fresh id, registers that id as pending and sleeps; the reader thread matches each answer
 * line to its id and wakes the callers. When the process ends, for whatever reason, the reader
 * reaps it, marks the unanswered checks lost and resets the state, and the next check starts a new
 * process. One mutex covers the process state and the pending checks, and one condition variable
 * signals every change to them.
 */
#include "ctl/picture_decoder.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

namespace tavrin::ctl {
namespace {

using picture::PictureReport;
using picture::PictureState;

PictureReport NotChecked(const std::string& address, std::string detail) {
    return UnjudgedReport(address, PictureState::kNotChecked, std::move(detail));
}

}  // namespace

PictureDecoder::PictureDecoder(std::string program, std::size_t atOnce)
    : program_(std::move(program)), atOnce_(atOnce) {}

PictureDecoder::~PictureDecoder() {
    {
        const std::lock_guard lock(mutex_);
        if (pid_ > 0 && !ending_) ::kill(pid_, SIGKILL);  // not reaped yet: still ours
        ending_ = true;
    }
    // Joined with the mutex released: the reader needs it for its last steps, so joining under it
    // would deadlock.
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
}

pid_t PictureDecoder::Pid() const {
    const std::lock_guard lock(mutex_);
    return ending_ ? -1 : pid_;
}

bool PictureDecoder::StartLocked() {
    // Joining while holding the mutex works only because Check calls this with pid_ below 0: the
    // reader sets that in its last locked section, so it no longer needs the mutex and only has to
    // return.
    if (reader_.joinable()) reader_.join();  // the last process's reader, done with it
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    UniqueFd ours(fds[0]);
    // Our copy of the child's end closes on return. If it stayed open, the reader would see no end
    // of file when the child ends.
    const UniqueFd theirs(fds[1]);
    pid_t pid = -1;
    if (SpawnPictureProgram(
            {program_, "--checks-from-stdin", "--checks-at-once", std::to_string(atOnce_)},
            theirs.get(), theirs.get(), pid) != 0)
        return false;
    pid_ = pid;
    channel_ = std::move(ours);
    // The descriptor and pid go in by value, so the reader polls and reads without the mutex. Only
    // the reader closes the channel of a running process, so the number stays valid while it is in
    // use.
    reader_ = std::jthread(
        [this, fd = channel_.get(), pid](std::stop_token stop) { Read(stop, fd, pid); });
    return true;
}

std::optional<PictureReport> PictureDecoder::Check(const std::string& address,
                                                   const PictureCheckOptions& options,
                                                   std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A process that was killed is first reaped by its reader.
    changed_.wait(lock, stop, [&] { return !ending_; });
    if (stop.stop_requested()) return NotChecked(address, "stopped");
    if (pid_ < 0 && !StartLocked()) return std::nullopt;
    const std::uint64_t id = ++nextId_;
    const std::string line = picture::RequestLine({id, PictureArguments(address, options)}) + "\n";
    // Must not block, as the mutex is held and the reader needs it. A full socket buffer gives an
    // error or a short count, and after half a line the process could not make out the next
    // request, so it is ended.
    const ssize_t sent =
        ::send(channel_.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(line.size())) {
        // Gone (its reader is about to see it) or not reading: lost either way.
        if (!(sent < 0 && errno == EPIPE)) {
            ::kill(pid_, SIGKILL);
            ending_ = true;
        }
        return std::nullopt;
    }
    // Registered after the send, yet no answer can come too early: the reader looks ids up under
    // the mutex, which is held from before the send until the wait below.
    pending_[id] = {};
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(options.seconds + kPictureGraceSeconds);
    changed_.wait_until(lock, stop, deadline, [&] {
        const Pending& p = pending_[id];
        return p.report || p.lost;
    });
    // Once the id is erased, a late answer finds no entry and is dropped. An answer that did
    // arrive counts even if a stop or the deadline came at the same time.
    const Pending p = pending_[id];
    pending_.erase(id);
    if (p.report)
        return p.report->address == address
                   ? *p.report
                   : NotChecked(address, "tavrin-picture answered for another host");
    if (p.lost) return std::nullopt;
    if (stop.stop_requested()) return NotChecked(address, "stopped");
    if (pid_ > 0 && !ending_) {
        ::kill(pid_, SIGKILL);
        ending_ = true;
    }
    return NotChecked(address, "tavrin-picture took longer than " +
                                   std::to_string(options.seconds + kPictureGraceSeconds) +
                                   " s; ended");
}

void PictureDecoder::Read(std::stop_token stop, int fd, pid_t pid) {
    std::string buffer;
    while (!stop.stop_requested()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);  // in slices: a stop is seen within 100 ms
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buf[16384];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(buf, static_cast<std::size_t>(n));
        std::size_t end = 0;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string error;
            auto answer = picture::ParseAnswerLine(std::string_view(buffer).substr(0, end), error);
            buffer.erase(0, end + 1);
            if (!answer) continue;
            const std::lock_guard lock(mutex_);
            const auto it = pending_.find(answer->id);
            if (it == pending_.end()) continue;  // its check was given up
            it->second.report = std::move(answer->report);
            changed_.notify_all();
        }
        // Complete lines are already taken out, so this measures one unfinished line only.
        if (buffer.size() > kMaxReportLine) break;
    }
    ::kill(pid, SIGKILL);  // not reaped yet: still ours
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Done in one locked section, so that a woken check sees either the old process or none.
    // Checks that already hold a report keep it; only the others are lost.
    const std::lock_guard lock(mutex_);
    for (auto& [id, pending] : pending_)
        if (!pending.report) pending.lost = true;
    pid_ = -1;
    ending_ = false;
    channel_.Reset();
    changed_.notify_all();
}

}  // namespace tavrin::ctl
