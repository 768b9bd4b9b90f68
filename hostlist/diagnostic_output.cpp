#include "hostlist/diagnostic_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tavrin::hostlist {

std::string PrintableText(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

DiagnosticOutput::DiagnosticOutput(int fd, std::size_t maxQueuedBytes)
    : fd_(fd),
      maxQueuedBytes_(maxQueuedBytes),
      writer_([this](std::stop_token stop) { Run(stop); }) {}

DiagnosticOutput::~DiagnosticOutput() {
    writer_.request_stop();
    if (writer_.joinable()) writer_.join();
}

void DiagnosticOutput::Write(std::string text) {
    {
        std::lock_guard guard(lock_);
        if (queuedBytes_ + text.size() > maxQueuedBytes_) {
            ++dropped_;
            return;
        }
        queuedBytes_ += text.size();
        queue_.push_back(std::move(text));
    }
    wake_.notify_one();
}

bool DiagnosticOutput::Flush(int waitMs) {
    std::unique_lock lock(lock_);
    return written_.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [this] { return queue_.empty() && !writing_; });
}

std::size_t DiagnosticOutput::dropped() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

void DiagnosticOutput::Run(std::stop_token stop) {
    for (;;) {
        std::string text;
        {
            std::unique_lock lock(lock_);
            writing_ = false;
            written_.notify_all();
            if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
            text = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= text.size();
            writing_ = true;
        }
        std::size_t done = 0;
        while (done < text.size() && !stop.stop_requested()) {
            // Wait in short slices for room, so a stop is seen; a small line then goes in
            // whole where there is room (pipes take up to PIPE_BUF at once).
            pollfd p{fd_, POLLOUT, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) continue;
            if (p.revents & (POLLERR | POLLNVAL | POLLHUP)) break;  // nobody reads: dropped
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
}

DiagnosticOutput& Diagnostics() {
    static DiagnosticOutput output;
    return output;
}

}  // namespace tavrin::hostlist
