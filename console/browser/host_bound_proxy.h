#pragma once
// HostBoundProxy: the browser window's only way out. The web engine sends every request and
// every tunnel (WebSocket, https, WebRTC over TCP) through this HTTP proxy on 127.0.0.1, which
// connects only to the addresses and ports the windows were opened on and refuses anything
// else before a byte or a connection leaves. It is the check that also holds where the engine's
// own request check comes late (the next hop of a redirect is already under way when the
// engine asks about it). Plain C++, no Qt.

#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "protocol/unique_fd.h"

namespace tavrin::console {

class HostBoundProxy {
  public:
    // Listens on 127.0.0.1, on a port of the system's choice, and serves on a thread of its
    // own until destroyed. port() is 0 when it cannot listen.
    HostBoundProxy();
    ~HostBoundProxy();  // stops its threads and joins them
    HostBoundProxy(const HostBoundProxy&) = delete;
    HostBoundProxy& operator=(const HostBoundProxy&) = delete;

    int port() const { return port_; }

    // Lets requests reach host (an address; an IPv6 one with or without brackets) on port.
    void Allow(const std::string& host, int port);
    bool Allows(const std::string& host, int port) const;

    // The process's proxy while it exists, else nullptr. Any thread.
    static HostBoundProxy* Current();

    // At most this many connections are served at once; more wait to be accepted.
    static constexpr int kMaxConnections = 64;

  private:
    struct Connection {
        std::atomic<bool> done{false};  // before the thread: it outlives the join
        std::jthread thread;
    };

    void Serve(const std::stop_token& stop);
    void Relay(UniqueFd client, const std::stop_token& stop);
    // Waits for fd to be ready for events; false on the stop, an error or after timeoutMs
    // (-1: no time-out).
    bool Wait(int fd, short events, int timeoutMs) const;

    // Before the threads: the destructor joins them while these are still open.
    UniqueFd listen_;
    UniqueFd stopRead_;  // readable once the proxy stops: wakes every wait at once
    UniqueFd stopWrite_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, int>> allowed_;
    std::list<Connection> connections_;  // the accepting thread's alone
    std::jthread thread_;
};

}  // namespace tavrin::console
