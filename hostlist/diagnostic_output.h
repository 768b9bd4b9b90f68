#pragma once
// The host list's diagnostic lines on standard output, written so that nothing outside can
// stall the program through them: lines are queued (bounded; when full, further lines are
// dropped and counted) and a writer thread of its own writes them, waiting for the output
// to take more with poll, so a blocked or closed stdout never holds up a list loop, the
// list lock or the window. Plain C++, no Qt.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tavrin::hostlist {

// Text from outside (a host's datagram) as it may reach a terminal: bytes outside printable
// ASCII (0x20..0x7E) and the backslash written as \xNN.
std::string PrintableText(std::string_view bytes);

class DiagnosticOutput {
  public:
    explicit DiagnosticOutput(int fd = 1, std::size_t maxQueuedBytes = 256 * 1024);
    ~DiagnosticOutput();  // stops and joins the writer; lines still queued are dropped
    DiagnosticOutput(const DiagnosticOutput&) = delete;
    DiagnosticOutput& operator=(const DiagnosticOutput&) = delete;

    // Queues text (one or more whole lines) unless the queue is full. Never blocks on the
    // output.
    void Write(std::string text);
    // Waits until everything queued so far is written or waitMs passed; true when written.
    bool Flush(int waitMs = 2000);
    std::size_t dropped() const;

  private:
    void Run(std::stop_token stop);

    const int fd_;
    const std::size_t maxQueuedBytes_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable written_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t dropped_ = 0;
    bool writing_ = false;  // the writer holds a line taken from the queue
    std::jthread writer_;
};

// The process-wide output on file descriptor 1 that the list and its loops use.
DiagnosticOutput& Diagnostics();

}  // namespace tavrin::hostlist
