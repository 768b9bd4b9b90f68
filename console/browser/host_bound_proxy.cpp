/*
 * Runs an HTTP proxy on a loopback port that forwards only to the host and port pairs registered
 * with Allow(), and only for clients that present the password made at construction. One thread in
 * Serve() accepts connections and collects request heads; a whole, authenticated head goes to
 * StartRelay(), whose thread parses the target, connects and copies bytes both ways. mutex_ guards
 * the allowed pairs and the counters, which these threads share with the callers. At shutdown one
 * byte in the stop pipe, which no wait reads back, wakes them all.
 */
#include "console/browser/host_bound_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include "protocol/http_get.h"
#include "protocol/secret.h"

namespace tavrin::console {
namespace {

using Clock = std::chrono::steady_clock;

// Set only once a proxy is listening, so a failed start does not show up in Current().
std::atomic<HostBoundProxy*> g_current{nullptr};

// Authenticated connections that found every relay place taken wait this many at most.
constexpr std::size_t kWaitingForPlace = 256;

std::string Lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The same bytes, in a time that does not depend on where they first differ.
bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences are collected and looked at only after the last byte; just a different length
    // ends the comparison early.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// 32 random bytes in hexadecimal; empty when the system has none to give.
Secret RandomPassword() {
    Secret bytes = Secret::Zeros(32);
    std::size_t have = 0;
    while (have < bytes.size()) {
        // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the
        // loop continues from what it has.
        const ssize_t n = getrandom(bytes.data() + have, bytes.size() - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        have += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    Secret out;
    for (const char c : bytes.Reveal()) {
        const auto b = static_cast<unsigned char>(c);
        // High half first: byte 0xA7 becomes "a7", so the 32 bytes give 64 characters.
        const char digits[2] = {kDigits[b >> 4], kDigits[b & 15]};
        out.Append(std::string_view(digits, 2));
    }
    return out;
}

int MsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    // Never negative, because poll() takes a negative time-out as no limit at all.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// "host:port" or "[v6]:port" -> host (brackets kept, as a URL writes it) and port; port
// defaultPort when none is written. False for anything else.
bool SplitAuthority(std::string_view authority, int defaultPort, std::string& host, int& port) {
    const std::size_t colon = authority.rfind(':');
    const bool bracketed = !authority.empty() && authority.front() == '[';
    std::string_view portText;
    // In "[::1]:80" the last colon follows the bracket and splits off the port. In "[::1]" it lies
    // inside the brackets, so the whole text remains the host.
    if (colon != std::string_view::npos && (!bracketed || authority[colon - 1] == ']')) {
        portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    if (authority.empty() || authority.find_first_of("@/ \t") != std::string_view::npos)
        return false;
    port = defaultPort;
    if (!portText.empty()) {
        // Five digits at most keep std::stoi in range; 99999 passes here and fails the range test
        // at the end.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(),
                                                [](unsigned char c) { return std::isdigit(c); }))
            return false;
        port = std::stoi(std::string(portText));
    }
    host = Lower(authority);
    // A defaultPort of 0 makes a written port mandatory, because 0 is out of range here.
    return port > 0 && port < 65536;
}

// A connection (non-blocking) to a numeric address within the time-out; none when it fails or
// the proxy stops. Names are never looked up: the windows only ever allow addresses.
UniqueFd ConnectTo(const std::string& host, int port, int timeoutMs, int stopFd) {
    std::string bare = host;
    // getaddrinfo() takes an IPv6 address without brackets: "[::1]" becomes "::1".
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
            // A connect that failed also makes the socket writable, so SO_ERROR has the last word.
            // A stop that arrives in the same poll wins over a finished connection.
            connected =
                poll(p, 2, timeoutMs) > 0 && (p[0].revents & POLLOUT) && !(p[1].revents & POLLIN) &&
                getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    // Freed only now, because connect() reads the address out of found.
    freeaddrinfo(found);
    if (!connected) return {};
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
        // Proxy-Authorization carries this proxy's own password and must not reach the origin
        // server. Connection is dropped because the line added at the end replaces it.
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive")
            continue;
        out.append(line).append("\r\n");
    }
    // Relay() checks the target of the first request only, so a connection must not be kept for
    // further ones.
    return out + "Connection: close\r\n\r\n";
}

constexpr std::string_view kRefused =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The challenge tells the client which scheme to use. This connection closes, so the credentials
// have to come on a new one.
constexpr std::string_view kWhoAreYou =
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"TavrinPlayer\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

// A connection accepted, its head not yet whole.
struct HostBoundProxy::Awaiting {
    UniqueFd fd;
    Secret head;  // it holds the credentials
    // Fixed when the connection is accepted; bytes that trickle in do not extend it.
    Clock::time_point deadline;
};

HostBoundProxy::HostBoundProxy(const Limits& limits)
    : limits_(limits),
      user_("tavrin"),
      password_(RandomPassword()),
      listen_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    const Secret header = MakeBasicAuthHeader(user_, password_.Reveal());
    constexpr std::string_view kPrefix = "Authorization: Basic ";
    // Cuts the prefix and the last two bytes off the header line, leaving the bare token that
    // Authenticated() compares with.
    expectedToken_ =
        Secret(header.Reveal().substr(kPrefix.size(), header.size() - kPrefix.size() - 2));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int stop[2];
    // The port in address is still zero, so the system picks a free one and getsockname() reports
    // it. A failure returns before g_current is set and the thread starts, leaving an object that
    // serves nothing.
    if (password_.empty() || !listen_.valid() ||
        bind(listen_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_.get(), 128) != 0 ||
        getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stop, O_CLOEXEC) != 0)
        return;
    stopRead_.Reset(stop[0]);
    stopWrite_.Reset(stop[1]);
    port_ = ntohs(address.sin_port);
    g_current = this;
    // Started last, because Serve() uses the listening socket and the stop pipe from its first
    // round.
    thread_ = std::jthread([this](const std::stop_token& stop) { Serve(stop); });
}

HostBoundProxy::~HostBoundProxy() {
    HostBoundProxy* self = this;
    // Clears the pointer only while it still names this object, so a proxy that has since taken
    // its place stays current.
    g_current.compare_exchange_strong(self, nullptr);
    if (thread_.joinable()) {
        // The stop is requested before the byte is written, so that Serve(), once woken, finds the
        // request already made.
        thread_.request_stop();
        (void)!write(stopWrite_.get(), "x", 1);  // wakes every wait at once
        thread_.join();
    }
}

HostBoundProxy* HostBoundProxy::Current() { return g_current; }

namespace {

// As a request names it: an IPv6 address in brackets.
std::pair<std::string, int> Key(const std::string& host, int port) {
    const bool bare6 = host.find(':') != std::string::npos && host.front() != '[';
    return {Lower(bare6 ? '[' + host + ']' : host), port};
}

}  // namespace

void HostBoundProxy::Allow(const std::string& host, int port) {
    if (host.empty()) return;
    std::lock_guard lock(mutex_);
    // Counted, not just marked: when two profiles allow the same address the count is 2, and the
    // first Forget() leaves it reachable for the other.
    ++allowed_[Key(host, port)];
}

void HostBoundProxy::Forget(const std::string& host, int port) {
    if (host.empty()) return;
    std::lock_guard lock(mutex_);
    const auto it = allowed_.find(Key(host, port));
    // The entry has to go at zero, because Allows() tests only whether it is present.
    if (it != allowed_.end() && --it->second <= 0) allowed_.erase(it);
}

bool HostBoundProxy::Allows(const std::string& host, int port) const {
    std::lock_guard lock(mutex_);
    // SplitAuthority() keeps the brackets of an IPv6 address, so the host already has the form
    // that Key() stores.
    return allowed_.count({Lower(host), port}) != 0;
}

HostBoundProxy::Counts HostBoundProxy::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool HostBoundProxy::Wait(int fd, short events, int timeoutMs) const {
    pollfd p[2] = {{fd, events, 0}, {stopRead_.get(), POLLIN, 0}};
    int n;
    // An interrupted poll starts again with the full time-out.
    while ((n = poll(p, 2, timeoutMs)) < 0 && errno == EINTR) {
    }
    // A hang-up or error also counts as ready, so the caller's next send reports it. False means
    // the time ran out, poll failed or the proxy is stopping.
    return n > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (events | POLLHUP | POLLERR));
}

bool HostBoundProxy::SendAll(int fd, std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
        // default end the whole program.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // idleMs limits one wait for buffer space, not the whole transfer: it starts anew
            // after progress.
            if (!Wait(fd, POLLOUT, limits_.idleMs)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool HostBoundProxy::Authenticated(std::string_view head) const {
    // Needs a complete head, as ReadHead() ensures: without a line end, find() would return npos
    // and the sum would wrap.
    std::string_view rest = head.substr(head.find("\r\n") + 2);
    bool found = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        // The blank line ends the headers; what follows is body and must not be taken for
        // credentials.
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            Lower(line.substr(0, colon)) != "proxy-authorization")
            continue;
        // One such header, and it is ours; two are none.
        if (found) return false;
        const std::string_view value = Trim(line.substr(colon + 1));
        const std::size_t space = value.find(' ');
        // The scheme name may be in any letter case, but the token must match byte for byte.
        found = space != std::string_view::npos && Lower(value.substr(0, space)) == "basic" &&
                SameSecret(Trim(value.substr(space + 1)), expectedToken_.Reveal());
        if (!found) return false;
    }
    return found;
}

void HostBoundProxy::Serve(const std::stop_token& stop) {
    std::deque<Awaiting> awaiting;                    // oldest first
    std::deque<std::pair<UniqueFd, Secret>> waiting;  // authenticated, no place yet
    std::vector<pollfd> p;
    while (!stop.stop_requested()) {
        // Removing an entry joins its thread. That is brief, because done is the last thing the
        // thread sets.
        connections_.remove_if([](const Connection& c) { return c.done.load(); });
        while (!waiting.empty() && connections_.size() < limits_.connections) {
            StartRelay(std::move(waiting.front().first), std::move(waiting.front().second));
            waiting.pop_front();
        }
        // Whoever has had its time goes.
        const auto now = Clock::now();
        std::size_t late = 0;
        for (auto it = awaiting.begin(); it != awaiting.end();) {
            if (it->deadline <= now) {
                it = awaiting.erase(it);
                ++late;
            } else {
                ++it;
            }
        }
        if (late != 0) {
            std::lock_guard lock(mutex_);
            counts_.headTimedOut += late;
        }
        // With nobody awaiting or waiting, -1 lets poll sleep until a connection or the stop
        // arrives.
        int timeoutMs = -1;
        for (const Awaiting& a : awaiting) {
            // MsUntil() rounds down, so one millisecond is added: 4.7 ms left gives 5, not 4, and
            // the loop does not wake just before the deadline.
            const int left = MsUntil(a.deadline) + 1;
            timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
        }
        // A relay's end frees a place: looked for again soon.
        if (!waiting.empty()) timeoutMs = timeoutMs < 0 ? 50 : std::min(timeoutMs, 50);

        // Entry 0 is the stop pipe, 1 the listener, and i + 2 belongs to awaiting[i]. The deque
        // must therefore not change until the loop after poll has used these indexes.
        p.assign({{stopRead_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}});
        for (const Awaiting& a : awaiting) p.push_back({a.fd.get(), POLLIN, 0});
        if (poll(p.data(), p.size(), timeoutMs) < 0 && errno != EINTR) break;
        if (p[0].revents & POLLIN) break;

        // Heads first: a connection that has been waiting is read before newer ones push it.
        const auto take = [&](Awaiting& a) {
            const Head state = ReadHead(a);
            // Done removes the connection from awaiting, while More keeps it there for the next
            // round.
            if (state != Head::Whole) return state == Head::Done;
            if (connections_.size() < limits_.connections)
                StartRelay(std::move(a.fd), std::move(a.head));
            else if (waiting.size() < kWaitingForPlace)
                waiting.emplace_back(std::move(a.fd), std::move(a.head));
            // With the relay places and the queue both full, nothing has taken the connection
            // over; it is dropped here and its descriptor closes.
            return true;
        };
        // Closes the gaps in place and keeps the order: when entry 1 of 0, 1, 2 is taken, entry 2
        // moves to place 1 and kept ends at 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < awaiting.size(); ++i) {
            if ((p[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) && take(awaiting[i])) continue;
            if (kept != i) awaiting[kept] = std::move(awaiting[i]);
            ++kept;
        }
        awaiting.resize(kept);
        // Then whoever has connected; its head has usually arrived with it.
        if (!(p[1].revents & POLLIN)) continue;
        // At most 64 a round, so that a burst cannot hold up heads and deadlines; the rest stay in
        // the listen queue for the next poll.
        for (int i = 0; i < 64; ++i) {
            UniqueFd client(accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client.valid()) break;
            {
                std::lock_guard lock(mutex_);
                ++counts_.accepted;
            }
            Awaiting a{
                std::move(client), {}, Clock::now() + std::chrono::milliseconds(limits_.headMs)};
            if (take(a)) continue;
            if (awaiting.size() >= limits_.awaitingHead) {
                // All entries get the same headMs, so the oldest, dropped here, is also the one
                // nearest its deadline.
                awaiting.pop_front();
                std::lock_guard lock(mutex_);
                ++counts_.pushedOut;
            }
            awaiting.push_back(std::move(a));
        }
    }
    connections_.clear();  // each jthread asked to stop (the stop pipe wakes it) and joined
}

// Reads until the socket would block. More means the head is incomplete, Whole that it is complete
// and authenticated, Done that the connection is finished: closed, failed, too long or without
// valid credentials.
HostBoundProxy::Head HostBoundProxy::ReadHead(Awaiting& a) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = recv(a.fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Head::More;
        if (n <= 0) return Head::Done;
        a.head.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
        // Searches all that has been collected, because the blank line may be split between two
        // reads.
        if (a.head.Reveal().find("\r\n\r\n") != std::string_view::npos) break;
        if (a.head.size() > limits_.headBytes) return Head::Done;
    }
    if (Authenticated(a.head.Reveal())) return Head::Whole;
    {
        std::lock_guard lock(mutex_);
        ++counts_.unauthenticated;
    }
    // The answer is small enough for any socket's buffer: never waited for.
    (void)!send(a.fd.get(), kWhoAreYou.data(), kWhoAreYou.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(a.fd.get(), SHUT_WR);
    return Head::Done;
}

void HostBoundProxy::StartRelay(UniqueFd client, Secret head) {
    {
        std::lock_guard lock(mutex_);
        ++counts_.relayed;
    }
    // The thread keeps a reference to this entry, so connections_ must not move its elements when
    // others are added or removed.
    Connection& c = connections_.emplace_back();
    c.thread = std::jthread([this, client = std::move(client), head = std::move(head),
                             &c](const std::stop_token& own) mutable {
        Relay(std::move(client), head.Reveal(), own);
        // Only after Relay() has returned, because Relay() works on a view into these bytes.
        head.Wipe();
        // Must stay last: once this is true, Serve() may remove the entry, and nothing may use c
        // after that.
        c.done = true;
    });
}

void HostBoundProxy::Relay(UniqueFd client, std::string_view head, const std::stop_token& stop) {
    // ReadHead() guarantees the blank line; headEnd is the first byte after it.
    const std::size_t headEnd = head.find("\r\n\r\n") + 4;
    const std::string_view requestLine(head.data(), head.find("\r\n"));
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.rfind(' ');
    // With fewer than two spaces there is no method, target and version to tell apart: "GET /a" is
    // refused.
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

    const UniqueFd upstream = ConnectTo(host, port, limits_.connectMs, stopRead_.get());
    if (!upstream.valid()) {
        SendAll(client.get(),
                "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // What each side still has to get: [0] the client's bytes for the server, [1] the
    // server's for the client.
    std::string pending[2];
    // ReadHead() may have read past the blank line; those bytes already belong to the body or the
    // tunnel and would be lost if not queued.
    pending[0] = std::string(head.substr(headEnd));
    if (tunnel) {
        if (!SendAll(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n")) return;
    } else {
        // The rewritten head goes in front of the body bytes already queued.
        pending[0].insert(0, OriginHead(std::string_view(head.data(), headEnd), method, path));
    }

    // Both ways until the origin server is done (and, for a tunnel, the client too); a side
    // that does not read holds only its own direction, and silence both ways ends it.
    const int fds[2] = {client.get(), upstream.get()};
    bool open[2] = {true, true};        // [0] the client still sends, [1] the server does
    bool shutDown[2] = {false, false};  // [0] the server has had our end, [1] the client
    char buffer[16384];
    auto idleUntil = Clock::now() + std::chrono::milliseconds(limits_.idleMs);
    while (!stop.stop_requested()) {
        // An end is passed on only after the last bytes of its direction are out; fds[1 - d] is
        // the side that receives them.
        for (int d = 0; d < 2; ++d)
            if (!open[d] && pending[d].empty() && !shutDown[d]) {
                shutdown(fds[1 - d], SHUT_WR);
                shutDown[d] = true;
            }
        if (shutDown[1] && (!tunnel || shutDown[0])) return;
        // poll() ignores an entry with descriptor -1, so a side with nothing to do cannot wake the
        // loop again and again with its hang-up.
        pollfd p[3] = {{-1, 0, 0}, {-1, 0, 0}, {stopRead_.get(), POLLIN, 0}};
        for (int side = 0; side < 2; ++side) {
            short events = 0;
            // A side is read again only once its earlier bytes are delivered, so a slow receiver
            // holds back its sender instead of filling memory.
            if (open[side] && pending[side].empty()) events |= POLLIN;
            if (!pending[1 - side].empty()) events |= POLLOUT;
            if (events != 0) p[side] = {fds[side], events, 0};
        }
        const int n = poll(p, 3, MsUntil(idleUntil));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || (p[2].revents & POLLIN)) return;  // silent too long, an error, the stop
        bool moved = false;
        for (int side = 0; side < 2; ++side) {
            const short revents = p[side].revents;
            if (revents & POLLNVAL) return;
            // POLLHUP and POLLERR arrive unasked, so the requested events are tested as well: a
            // read that was not requested would let assign() overwrite undelivered bytes.
            if ((p[side].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = recv(fds[side], buffer, sizeof buffer, 0);
                if (got > 0) {
                    pending[side].assign(buffer, static_cast<std::size_t>(got));
                    moved = true;
                } else if (got == 0) {
                    open[side] = false;
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    return;
                }
            }
            // What goes out to this side came from the other: for the server, side 1, it is
            // pending[0].
            std::string& out = pending[1 - side];
            if ((p[side].events & POLLOUT) && (revents & (POLLOUT | POLLHUP | POLLERR))) {
                const ssize_t sent =
                    send(fds[side], out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    // send() may take only part; the rest stays queued and keeps POLLOUT
                    // requested.
                    out.erase(0, static_cast<std::size_t>(sent));
                    moved = true;
                } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    return;
                }
            }
        }
        // Bytes moved in either direction renew the idle time for both, so a long one-way download
        // is not cut off.
        if (moved) idleUntil = Clock::now() + std::chrono::milliseconds(limits_.idleMs);
    }
}

}  // namespace tavrin::console
