#pragma once
// The tests' one scripted HTTP stand-in host: on 127.0.0.1:<ephemeral port>, or on a given
// loopback address and port (a test's own, see host_fixture.h). Connections are served one
// after the other on the server's thread (a caller blocked on the UI thread is answered). Each
// connection's request bytes are recorded; the reply is written in the given pieces (a short
// pause between pieces makes the client see them as separate reads), optionally a few bytes
// at a time (a trickling host), and the connection is then closed or held open until the
// client leaves. Serving stops when the server is destroyed. Plain C++, no Qt.

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace tavrin::test {

struct HttpScript {
    std::vector<std::string> pieces;  // written in order, then the connection is closed
    bool silent = false;              // read the request, then never answer
    // When set, the reply (one piece) is made from the request instead.
    std::function<std::string(const std::string& request)> answer = nullptr;
    int pauseMs = 30;         // between pieces, and between trickled bits
    std::size_t trickle = 0;  // when set, each piece goes out this many bytes at a time
    bool holdOpen = false;    // after the reply, keep the connection until the client closes
};

inline std::string HttpResponse(std::string_view body, int status = 200) {
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    return head.append(body);
}

// A script that answers the n-th connection with bodies[n] (200, text/plain) and any later one
// with a 500: for outcomes the simulated host has no switch for.
inline HttpScript Replies(std::vector<std::string> bodies) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    HttpScript script;
    script.answer = [bodies = std::move(bodies), next](const std::string&) {
        const std::size_t n = (*next)++;
        return n < bodies.size() ? HttpResponse(bodies[n]) : HttpResponse("", 500);
    };
    return script;
}

// The request line of a recorded request ("GET /vb.htm?x HTTP/1.1").
inline std::string RequestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

class LoopbackHttpServer {
  public:
    explicit LoopbackHttpServer(HttpScript script, const std::string& host = "127.0.0.1",
                                int port = 0)
        : script_(std::move(script)), listen_(Transport::kTcp, host, port) {
        if (!listen_.ok() || pipe(stop_) != 0) return;
        port_ = listen_.port();
        thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackHttpServer() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : stop_)
            if (fd >= 0) close(fd);
    }

    // 0 when the server could not listen.
    int port() const { return port_; }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Waits for fd to be readable; false when the server is being stopped.
    bool WaitReadable(int fd) const {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
    }

    // Sleeps ms; false when the server is being stopped meanwhile.
    bool Pause(int ms) const {
        pollfd p{stop_[0], POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }

    bool SendAll(int connection, std::string_view bytes) const {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n =
                send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void Serve() {
        while (WaitReadable(listen_.fd())) {
            const int connection = accept4(listen_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            const int on = 1;
            setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Handle(connection);
            close(connection);
        }
    }

    void Handle(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!WaitReadable(connection)) return;
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (script_.silent) {
            // Hold the connection open until the client gives up or the server stops.
            while (WaitReadable(connection) && recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        }
        const std::vector<std::string> pieces =
            script_.answer ? std::vector<std::string>{script_.answer(request)} : script_.pieces;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0 && !Pause(script_.pauseMs)) return;
            const std::string_view piece = pieces[i];
            const std::size_t step = script_.trickle > 0 ? script_.trickle : piece.size();
            for (std::size_t at = 0; at < piece.size(); at += step) {
                if (at > 0 && !Pause(script_.pauseMs)) return;
                if (!SendAll(connection, piece.substr(at, step))) return;  // the client left
            }
        }
        if (script_.holdOpen) {
            while (WaitReadable(connection) && recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        }
        shutdown(connection, SHUT_WR);
    }

    HttpScript script_;
    LoopbackListener listen_;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace tavrin::test
