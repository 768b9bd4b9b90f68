#include "console/browser/host_bound_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

namespace tavrin::console {
namespace {

std::atomic<HostBoundProxy*> g_current{nullptr};

constexpr int kHeadTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 10000;
constexpr std::size_t kHeadLimit = 64 * 1024;

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "host:port" or "[v6]:port" -> host (brackets kept, as a URL writes it) and port; port
// defaultPort when none is written. False for anything else.
bool SplitAuthority(std::string_view authority, int defaultPort, std::string& host, int& port) {
    const std::size_t colon = authority.rfind(':');
    const bool bracketed = !authority.empty() && authority.front() == '[';
    std::string_view portText;
    if (colon != std::string_view::npos && (!bracketed || authority[colon - 1] == ']')) {
        portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    if (authority.empty() || authority.find_first_of("@/ \t") != std::string_view::npos)
        return false;
    port = defaultPort;
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(),
                                                [](unsigned char c) { return std::isdigit(c); }))
            return false;
        port = std::stoi(std::string(portText));
    }
    host = Lower(authority);
    return port > 0 && port < 65536;
}

// A connection to a numeric address within the time-out; none when it fails. Names are never
// looked up: the windows only ever allow addresses.
UniqueFd ConnectTo(const std::string& host, int port, int timeoutMs, int stopFd) {
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(bare.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
    UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    bool connected = false;
    if (fd.valid()) {
        if (connect(fd.get(), found->ai_addr, found->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p[2] = {{fd.get(), POLLOUT, 0}, {stopFd, POLLIN, 0}};
            int error = 0;
            socklen_t length = sizeof error;
            connected =
                poll(p, 2, timeoutMs) > 0 && (p[0].revents & POLLOUT) && !(p[1].revents & POLLIN) &&
                getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    freeaddrinfo(found);
    if (!connected) return {};
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The request head as the origin server gets it: the request line in origin form, the
// proxy's own headers gone, and the connection closed after one answer.
std::string OriginHead(std::string_view head, std::string_view method, std::string_view path) {
    std::string out = std::string(method) + ' ' + std::string(path);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    out += requestLine.substr(requestLine.rfind(' '));
    out += "\r\n";
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        if (line.empty()) break;
        const std::string name = Lower(line.substr(0, line.find(':')));
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive")
            continue;
        out.append(line).append("\r\n");
    }
    return out + "Connection: close\r\n\r\n";
}

constexpr std::string_view kRefused =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

HostBoundProxy::HostBoundProxy() : listen_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int stop[2];
    if (!listen_.valid() ||
        bind(listen_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_.get(), 128) != 0 ||
        getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stop, O_CLOEXEC) != 0)
        return;
    stopRead_.Reset(stop[0]);
    stopWrite_.Reset(stop[1]);
    port_ = ntohs(address.sin_port);
    g_current = this;
    thread_ = std::jthread([this](const std::stop_token& stop) { Serve(stop); });
}

HostBoundProxy::~HostBoundProxy() {
    HostBoundProxy* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    if (thread_.joinable()) {
        thread_.request_stop();
        (void)!write(stopWrite_.get(), "x", 1);  // wakes every wait at once
        thread_.join();
    }
}

HostBoundProxy* HostBoundProxy::Current() { return g_current; }

void HostBoundProxy::Allow(const std::string& host, int port) {
    // As a request names it: an IPv6 address in brackets.
    const bool bare6 = host.find(':') != std::string::npos && host.front() != '[';
    std::lock_guard lock(mutex_);
    allowed_.emplace(Lower(bare6 ? '[' + host + ']' : host), port);
}

bool HostBoundProxy::Allows(const std::string& host, int port) const {
    std::lock_guard lock(mutex_);
    return allowed_.count({Lower(host), port}) != 0;
}

bool HostBoundProxy::Wait(int fd, short events, int timeoutMs) const {
    pollfd p[2] = {{fd, events, 0}, {stopRead_.get(), POLLIN, 0}};
    const int n = poll(p, 2, timeoutMs);
    return n > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (events | POLLHUP | POLLERR));
}

void HostBoundProxy::Serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        connections_.remove_if([](const Connection& c) { return c.done.load(); });
        if (connections_.size() >= kMaxConnections) {
            // Full: wait for one to end (each ends within its time-outs or with its peers).
            pollfd p{stopRead_.get(), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        if (!Wait(listen_.get(), POLLIN, -1)) continue;
        UniqueFd client(accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) continue;
        Connection& c = connections_.emplace_back();
        c.thread = std::jthread(
            [this, client = std::move(client), &c](const std::stop_token& own) mutable {
                Relay(std::move(client), own);
                c.done = true;
            });
    }
    connections_.clear();  // each jthread asked to stop (the stop pipe wakes it) and joined
}

void HostBoundProxy::Relay(UniqueFd client, const std::stop_token& stop) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kHeadLimit || stop.stop_requested() ||
            !Wait(client.get(), POLLIN, kHeadTimeoutMs))
            return;
        const ssize_t n = recv(client.get(), buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t headEnd = head.find("\r\n\r\n") + 4;
    const std::string_view requestLine(head.data(), head.find("\r\n"));
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.rfind(' ');
    if (space1 == std::string_view::npos || space2 <= space1)
        return (void)SendAll(client.get(), kRefused);
    const std::string_view method = requestLine.substr(0, space1);
    const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);

    std::string host, path;
    int port = 0;
    const bool tunnel = method == "CONNECT";
    bool parsed = false;
    if (tunnel) {
        parsed = SplitAuthority(target, 0, host, port);
    } else if (Lower(target.substr(0, 7)) == "http://") {
        const std::string_view rest = target.substr(7);
        const std::size_t slash = rest.find_first_of("/?");
        parsed = SplitAuthority(rest.substr(0, slash), 80, host, port);
        path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
        if (!path.empty() && path.front() == '?') path.insert(0, "/");
    }
    if (!parsed || !Allows(host, port)) return (void)SendAll(client.get(), kRefused);

    const UniqueFd upstream = ConnectTo(host, port, kConnectTimeoutMs, stopRead_.get());
    if (!upstream.valid()) {
        SendAll(client.get(),
                "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const std::string_view early(head.data() + headEnd, head.size() - headEnd);
    if (tunnel) {
        if (!SendAll(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n") ||
            !SendAll(upstream.get(), early))
            return;
    } else if (!SendAll(upstream.get(),
                        OriginHead(std::string_view(head.data(), headEnd), method, path)) ||
               !SendAll(upstream.get(), early)) {
        return;
    }

    // Both ways until the origin server is done (and, for a tunnel, the client too).
    bool clientOpen = true;
    bool upstreamOpen = true;
    while (upstreamOpen || (tunnel && clientOpen)) {
        pollfd p[3] = {{clientOpen ? client.get() : -1, POLLIN, 0},
                       {upstreamOpen ? upstream.get() : -1, POLLIN, 0},
                       {stopRead_.get(), POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((p[2].revents & POLLIN) || stop.stop_requested()) return;
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int from = side == 0 ? client.get() : upstream.get();
            const int to = side == 0 ? upstream.get() : client.get();
            const ssize_t n = recv(from, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!SendAll(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
                continue;
            }
            (side == 0 ? clientOpen : upstreamOpen) = false;
            shutdown(to, SHUT_WR);
        }
        if (!upstreamOpen && !tunnel) return;
    }
}

}  // namespace tavrin::console
