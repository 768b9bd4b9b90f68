#pragma once
// Pieces of the console's Qt tests beside the shared fixtures: a scripted HTTP host and the
// tests' main.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "box_recorder.h"
#include "host_fixture.h"

namespace tavrin::test {

// A host that answers its HTTP connections on TestHttpPort() with the given bodies, one per
// connection in order, for outcomes the simulated host has no switch for. Serves at most
// that many connections, each waited for at most 10 s.
class ScriptedHttpHost {
  public:
    ScriptedHttpHost(const QString& address, const std::vector<std::string>& bodies) {
        fd_ = ListenOnTestPort(address, 4);
        listening_ = fd_ >= 0;
        if (listening_) thread_ = std::thread([this, bodies] { Serve(bodies); });
    }
    ~ScriptedHttpHost() {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool listening() const { return listening_; }
    std::vector<std::string> requestLines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void Serve(const std::vector<std::string>& bodies) {
        for (const std::string& body : bodies) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || !(p.revents & POLLIN)) return;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(request.substr(0, request.find("\r\n")));
            }
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int fd_ = -1;
    bool listening_ = false;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace tavrin::test

// QTEST_MAIN with the dialog-unit metrics of 96 dpi.
#define CONSOLE_TEST_MAIN(TestObject)            \
    int main(int argc, char** argv) {            \
        QApplication app(argc, argv);            \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc;                           \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&tc, argc, argv);    \
    }
