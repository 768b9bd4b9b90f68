#pragma once
// HostBoundProxy: the browser window's only way out. The web engine sends every request and
// every tunnel (WebSocket, https, WebRTC over TCP) through this HTTP proxy on 127.0.0.1, which
// connects only to the addresses and ports the open windows were opened on and refuses anything
// else before a byte or a connection leaves. It is the check that also holds where the engine's
// own request check comes late (the next hop of a redirect is already under way when the
// engine asks about it).
//
// Any local user can connect to 127.0.0.1, so the proxy serves only its own console's engine:
// a request must carry this proxy's credentials (Basic, a random password made when the proxy
// is, known to this process alone), else it is answered 407 and closed. Until a connection has
// sent a whole head it is one of a bounded number awaiting their heads, each for a few seconds
// from its accept at most; the oldest goes when a new one finds no place. The relays (the
// authenticated connections only) have places of their own, an idle limit, and every wait in
// them, sends too, ends at the proxy's stop. Plain C++, no Qt.

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "protocol/secret.h"
#include "protocol/unique_fd.h"

namespace tavrin::console {

class HostBoundProxy {
  public:
    struct Limits {
        int headMs = 3000;               // from a connection's accept to the end of its head
        std::size_t awaitingHead = 128;  // connections with no whole head yet, at once
        std::size_t connections = 64;    // authenticated connections relayed at once
        int idleMs = 120000;             // a relay with nothing either way for this long ends
        int connectMs = 10000;           // to the allowed server
        std::size_t headBytes = 64 * 1024;
    };

    // What the proxy has done with its connections so far (for tests and the curious).
    struct Counts {
        std::size_t accepted = 0;
        std::size_t unauthenticated = 0;  // answered 407
        std::size_t headTimedOut = 0;     // no whole head within headMs
        std::size_t pushedOut = 0;        // awaiting their head, made room for a newer one
        std::size_t relayed = 0;          // authenticated, handed to a relay
    };

    // Listens on 127.0.0.1, on a port of the system's choice, and serves on a thread of its
    // own until destroyed. port() is 0 when it cannot listen.
    HostBoundProxy() : HostBoundProxy(Limits{}) {}
    explicit HostBoundProxy(const Limits& limits);
    ~HostBoundProxy();  // stops its threads and joins them
    HostBoundProxy(const HostBoundProxy&) = delete;
    HostBoundProxy& operator=(const HostBoundProxy&) = delete;

    int port() const { return port_; }

    // The credentials the engine presents (in this process only: never logged, never on a
    // command line, wiped with the proxy).
    const std::string& user() const { return user_; }
    const Secret& password() const { return password_; }

    // Lets requests reach host (an address; an IPv6 one with or without brackets) on port
    // until each Allow of it has had its Forget (one per window's origin).
    void Allow(const std::string& host, int port);
    void Forget(const std::string& host, int port);
    bool Allows(const std::string& host, int port) const;

    Counts counts() const;

    // The process's proxy while it exists, else nullptr. Any thread.
    static HostBoundProxy* Current();

  private:
    struct Connection {
        std::atomic<bool> done{false};  // before the thread: it outlives the join
        std::jthread thread;
    };
    struct Awaiting;

    void Serve(const std::stop_token& stop);
    // What has arrived of an awaiting connection's head: More to come; Done with it (answered
    // 407 or dropped); or Whole, and authenticated.
    enum class Head { More, Done, Whole };
    Head ReadHead(Awaiting& a);
    bool Authenticated(std::string_view head) const;
    void StartRelay(UniqueFd client, Secret head);
    void Relay(UniqueFd client, std::string_view head, const std::stop_token& stop);
    // Waits for fd to be ready for events; false on the stop, an error or after timeoutMs
    // (-1: no time-out).
    bool Wait(int fd, short events, int timeoutMs) const;
    // All of bytes, each wait for room at most idleMs; false on the stop or a stuck peer.
    bool SendAll(int fd, std::string_view bytes) const;

    const Limits limits_;
    std::string user_;
    Secret password_;
    Secret expectedToken_;  // base64 of "user:password", as Basic sends it
    // Before the threads: the destructor joins them while these are still open.
    UniqueFd listen_;
    UniqueFd stopRead_;  // readable once the proxy stops: wakes every wait at once
    UniqueFd stopWrite_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, int> allowed_;  // -> how many Allows are open
    Counts counts_;                                       // under mutex_
    std::list<Connection> connections_;                   // the accepting thread's alone
    std::jthread thread_;
};

}  // namespace tavrin::console
