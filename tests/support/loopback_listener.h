#pragma once
// The tests' one bound socket: TCP (listening) or UDP, on 127.0.0.1 or another address of this
// namespace, on an ephemeral port unless one is given, closed at the end of the scope. Nothing
// is read or accepted here: the test (or a stand-in host built on it) does that. And the
// client end: a TCP connection to such a port, and one request's whole answer over it. Plain
// C++.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "protocol/unique_fd.h"

namespace tavrin::test {

enum class Transport { kTcp, kUdp };

class LoopbackListener {
  public:
    explicit LoopbackListener(Transport transport = Transport::kTcp,
                              std::string address = "127.0.0.1", int port = 0)
        : address_(std::move(address)) {
        const bool tcp = transport == Transport::kTcp;
        fd_.Reset(::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
        if (!fd_.valid()) return;
        if (tcp) {
            // A given port can be taken again at once after an earlier listener on it.
            const int on = 1;
            ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t length = sizeof a;
        if (::inet_pton(AF_INET, address_.c_str(), &a.sin_addr) != 1 ||
            ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), length) != 0 ||
            (tcp && ::listen(fd_.get(), 64) != 0) ||
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            fd_.Reset();
            return;
        }
        port_ = ntohs(a.sin_port);
    }

    bool ok() const { return port_ != 0; }
    int fd() const { return fd_.get(); }
    int port() const { return port_; }  // 0 when the socket could not be had
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    UniqueFd fd_;
    int port_ = 0;
};

// A loopback port that was free a moment ago (its socket is closed again): for a program that
// must be told its port before it starts. Another process may take it meanwhile; where the
// program can pick its own ephemeral port and report it, that is the safer way.
inline int FreeLoopbackPort(Transport transport = Transport::kTcp) {
    return LoopbackListener(transport).port();
}

// A TCP connection to address:port, or an invalid descriptor when there is none. With
// receiveTimeoutMs, a read waits at most that long (a stand-in that never answers cannot hold
// the test).
inline UniqueFd ConnectTcp(const std::string& address, int port, int receiveTimeoutMs = 0) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!fd.valid() || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return {};
    if (receiveTimeoutMs > 0) {
        const timeval limit{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    return fd;
}

// Sends request to 127.0.0.1:port and reads until the server closes or limitMs pass: all that
// came, "" when there was no connection or no answer.
inline std::string ExchangeTcp(int port, const std::string& request, int limitMs = 5000) {
    const UniqueFd fd = ConnectTcp("127.0.0.1", port);
    if (!fd.valid()) return {};
    ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace tavrin::test
