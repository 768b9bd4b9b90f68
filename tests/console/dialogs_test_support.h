#pragma once
// Pieces of the dialog tests beside the shared fixtures: a stand-in host for odd values, and a
// main window whose dialogs reach the test's hosts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTest>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "box_recorder.h"
#include "cplayer_gui_dlg.h"
#include "host_fixture.h"

namespace tavrin::test {

// A stand-in that answers "/vb.htm?paratest=NAME" with "OK NAME=VALUE\r\n" for values the
// simulated host will not hold (host names, short or empty values, leading zeros); every
// other request gets "NG". Serves on its own thread, so a blocking caller on the UI thread
// is answered.
class ValueResponder {
  public:
    explicit ValueResponder(std::map<std::string, std::string> values)
        : address_(FreeLoopbackAddress()), values_(std::move(values)) {
        fd_ = ListenOnTestPort(address_, 8);
        listening_ = fd_ >= 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~ValueResponder() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool listening() const { return listening_; }
    const QString& address() const { return address_; }

  private:
    void serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;  // shut down
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string body = "NG\r\n";
            const std::string prefix = "GET /vb.htm?paratest=";
            if (request.rfind(prefix, 0) == 0) {
                const std::string name =
                    request.substr(prefix.size(), request.find(' ', prefix.size()) - prefix.size());
                if (auto v = values_.find(name); v != values_.end())
                    body = "OK " + name + "=" + v->second + "\r\n";
            }
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    QString address_;
    std::map<std::string, std::string> values_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The console's main window on a host address, in normal mode, as the program makes it
// (poller included; in a window without video the preview has nothing to draw into).
inline std::unique_ptr<console::CplayerGUIDlg> MainWindowFor(const QString& address) {
    console::HostLogin login{address.toStdString(), "admin", "123456", 0};
    console::ConsoleSeams seams;
    seams.httpPort = TestHttpPort();
    return std::make_unique<console::CplayerGUIDlg>(std::optional<console::HostLogin>(login),
                                                    seams);
}

}  // namespace tavrin::test
