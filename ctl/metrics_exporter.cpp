#include "ctl/metrics_exporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

constexpr std::size_t kMaxRequest = 8192;

void SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client went, or stalled past the send time-out
        sent += static_cast<std::size_t>(n);
    }
}

void AnswerRequest(int fd, const std::function<std::string()>& page) {
    timeval second{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    std::string request;
    char buf[2048];
    while (request.size() < kMaxRequest && request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    std::string status = "404 Not Found", type = "text/plain; charset=utf-8", body = "not found\n";
    const auto is = [&](const char* target) {
        return line.rfind(std::string("GET ") + target + " HTTP/1.", 0) == 0;
    };
    if (line.rfind("GET ", 0) != 0) {
        status = "405 Method Not Allowed";
        body = "GET only\n";
    } else if (is("/metrics") || line.rfind("GET /metrics?", 0) == 0) {
        status = "200 OK";
        type = "text/plain; version=0.0.4; charset=utf-8";
        body = page();
    } else if (is("/")) {
        status = "200 OK";
        type = "text/html; charset=utf-8";
        body = "<html><body><a href=\"/metrics\">tavrinctl metrics</a></body></html>\n";
    }
    SendAll(fd, "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace

FleetPoller::FleetPoller(Fleet& fleet, int intervalMs) : fleet_(fleet), intervalMs_(intervalMs) {}

FleetPoller::~FleetPoller() { Stop(); }

void FleetPoller::Start() {
    loop_.Start(std::chrono::milliseconds(intervalMs_), [this](std::stop_token) { PollOnce(); });
}

void FleetPoller::Stop() { loop_.Stop(); }

void FleetPoller::PollOnce() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<HostStatus> hosts = fleet_.Poll();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t failed = 0;
    for (const HostStatus& h : hosts) failed += h.up() ? 0 : 1;
    std::lock_guard lock(mutex_);
    hosts_ = std::move(hosts);
    ++totals_.polls;
    totals_.failedProbes += failed;
    totals_.lastPollSeconds = seconds;
    totals_.lastPollTime = static_cast<std::int64_t>(std::time(nullptr));
}

std::string FleetPoller::Metrics() const {
    std::lock_guard lock(mutex_);
    return RenderMetrics(hosts_, totals_);
}

int ListenOn(const std::string& listen, std::string& error) {
    const std::size_t colon = listen.rfind(':');
    const auto address = ParseAddress(listen.substr(0, colon));
    int port = -1;
    if (colon != std::string::npos && colon + 1 < listen.size() && listen.size() - colon <= 6 &&
        listen.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        port = std::stoi(listen.substr(colon + 1));
    if (!address || port < 0 || port > 65535) {
        error = "malformed listen address '" + listen.substr(0, 64) + "' (want A.B.C.D:PORT)";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(*address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        error = "cannot listen on " + listen + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void ServeMetrics(int listenFd, int stopFd, const std::function<std::string()>& page) {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        AnswerRequest(client, page);
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

}  // namespace tavrin::ctl
