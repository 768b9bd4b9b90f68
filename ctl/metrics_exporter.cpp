#include "ctl/metrics_exporter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <string_view>

#include "ctl/tls_server.h"
#include "protocol/host_range.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxRequestHead = 8192;
constexpr int kPollSliceMs = 250;  // the longest the server sleeps without looking at stopFd

// The exporter's own pages (pages.front has had its say).
HttpReply Route(const HttpRequest& request, const MetricsPages& pages) {
    const std::string& method = request.method;
    HttpReply r;
    if (method != "GET" && method != "HEAD") {
        r.status = "405 Method Not Allowed";
        r.body = "GET or HEAD only\n";
        r.extraHeaders = "Allow: GET, HEAD\r\n";
        return r;
    }
    const std::string& path = request.path;
    const std::string& query = request.query;
    if (path == "/metrics") {
        r.status = "200 OK";
        r.type = "text/plain; version=0.0.4; charset=utf-8";
        r.body = pages.metrics();
    } else if (path == "/probe") {
        const auto wanted = QueryValue(query, "target");
        const auto address = wanted ? ParseAddress(*wanted) : std::nullopt;
        if (!address) {
            r.status = "400 Bad Request";
            r.body = "want /probe?target=A.B.C.D\n";
        } else if (const auto page =
                       pages.probe ? pages.probe(AddressText(*address)) : std::nullopt) {
            r.status = "200 OK";
            r.type = "text/plain; version=0.0.4; charset=utf-8";
            r.body = *page;
        } else {
            r.body = "not one of this exporter's hosts\n";
        }
    } else if (path == "/") {
        r.status = "200 OK";
        r.type = "text/html; charset=utf-8";
        r.body =
            "<html><body><a href=\"/metrics\">tavrinctl metrics</a>, one host: "
            "/probe?target=ADDRESS</body></html>\n";
    }
    return r;
}

// The request in head as its pages see it; nothing when it is no HTTP/1 request.
std::optional<HttpRequest> ParseRequest(const std::string& head) {
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.compare(second + 1, 7, "HTTP/1.") != 0)
        return std::nullopt;
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::size_t question = target.find('?');
    HttpRequest request{line.substr(0, first), target.substr(0, question), "", head};
    if (question != std::string::npos) request.query = target.substr(question + 1);
    return request;
}

// Whether the request is answered with a page (which may have to wait for the first pass).
bool WantsPage(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") return false;
    return request.path == "/metrics" || request.path == "/probe";
}

// How long a request waits for the pages to be ready: its scrape time-out less the margin,
// when it says one.
int ReadyWaitMs(const HttpRequest& request, const ServeLimits& limits) {
    const auto field = request.Header("X-Prometheus-Scrape-Timeout-Seconds");
    if (!field) return limits.readyWaitMs;
    const std::string value(field->substr(0, 32));
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || !(seconds > 0)) return limits.readyWaitMs;
    const double ms = std::min(seconds * 1000 - limits.scrapeTimeoutMarginMs,
                               static_cast<double>(limits.maxReadyWaitMs));
    return std::max(0, static_cast<int>(ms));
}

// The reply -> its bytes, without the body for HEAD.
std::string Bytes(const HttpReply& r, const std::string& method) {
    std::string out = "HTTP/1.1 " + r.status + "\r\nContent-Type: " + r.type +
                      "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n" +
                      r.extraHeaders + "Connection: close\r\n\r\n";
    if (method != "HEAD") out += r.body;
    return out;
}

// One client: its request head until complete, then its answer until sent.
struct Client {
    UniqueFd fd;
    std::unique_ptr<TlsStream> tls;  // with a TLS server
    Clock::time_point deadline;
    std::string in;
    std::string out;  // non-empty once the head is in and answered
    std::size_t sent = 0;
    bool waiting = false;  // the head is in (in), its page waits for the pages to be ready
    bool answering() const { return !out.empty(); }
    short events() const {
        if (waiting) return 0;  // only a hang-up, which poll() reports anyway
        if (tls && tls->WaitFor()) return tls->WaitFor();
        return answering() ? POLLOUT : POLLIN;
    }
};

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

ssize_t Receive(Client& c, char* buf, std::size_t size) {
    return c.tls ? c.tls->Read(buf, size) : ::recv(c.fd.get(), buf, size, 0);
}

ssize_t Send(Client& c, const char* data, std::size_t size) {
    return c.tls ? c.tls->Write(data, size)
                 : ::send(c.fd.get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Respond(Client& c, std::string answer, const ServeLimits& limits) {
    c.waiting = false;
    c.out = std::move(answer);
    c.in.clear();
    c.in.shrink_to_fit();
    c.deadline = Clock::now() + std::chrono::milliseconds(limits.sendDeadlineMs);
}

// A request that waited (or need not): the exporter's page for it, with what there is.
void RespondWithPage(Client& c, const MetricsPages& pages, const ServeLimits& limits) {
    const std::optional<HttpRequest> request = ParseRequest(c.in);
    Respond(c, Bytes(Route(*request, pages), request->method), limits);
}

void Close(Client& c) {
    if (!c.fd.valid()) return;
    // A client that did not take its whole answer is reset, so the kernel does not go on
    // holding and sending the rest for it.
    if (c.answering() && c.sent < c.out.size()) {
        const linger reset{1, 0};
        ::setsockopt(c.fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    c.tls.reset();
    c.fd.Reset();
}

// Reads what the client sent; true while it is still to be served. ready: whether the pages
// are.
bool ReadHead(Client& c, const MetricsPages& pages, const ServeLimits& limits, bool ready) {
    char buf[2048];
    for (;;) {
        const ssize_t n = Receive(c, buf, sizeof buf);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.in.find("\r\n\r\n") != std::string::npos) break;
        if (c.in.size() > kMaxRequestHead) {
            c.out =
                "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n";
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.sendDeadlineMs);
            return true;
        }
    }
    c.in.resize(c.in.find("\r\n\r\n") + 4);  // the head alone: no request here has a body
    const std::optional<HttpRequest> request = ParseRequest(c.in);
    if (!request) {
        HttpReply bad;
        bad.status = "400 Bad Request";
        bad.body = "not an HTTP/1 request\n";
        Respond(c, Bytes(bad, ""), limits);
        return true;
    }
    // The front (the login check, the monitor's pages) answers at once, before any wait: a
    // client without a login gets its refusal, not a place among the waiting.
    if (pages.front)
        if (const auto reply = pages.front(*request)) {
            Respond(c, Bytes(*reply, request->method), limits);
            return true;
        }
    if (!ready && WantsPage(*request)) {
        c.waiting = true;
        c.deadline = Clock::now() + std::chrono::milliseconds(ReadyWaitMs(*request, limits));
        return true;
    }
    RespondWithPage(c, pages, limits);
    return true;
}

// Sends what the socket takes; true while there is more to send.
bool WriteAnswer(Client& c) {
    while (c.sent < c.out.size()) {
        const ssize_t n = Send(c, c.out.data() + c.sent, c.out.size() - c.sent);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<std::size_t>(n);
    }
    if (c.tls) c.tls->Shutdown();
    ::shutdown(c.fd.get(), SHUT_WR);
    return false;
}

}  // namespace

FleetPoller::FleetPoller(Fleet& fleet, int intervalMs, MetricsOptions options)
    : fleet_(fleet), intervalMs_(intervalMs), options_(std::move(options)) {
    options_.pollIntervalSeconds = intervalMs / 1000.0;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        firstPassRead_.Reset(ends[0]);
        firstPassWrite_.Reset(ends[1]);
    }
}

FleetPoller::~FleetPoller() { Stop(); }

void FleetPoller::Start() {
    loop_.Start(
        std::chrono::milliseconds(intervalMs_),
        [this](std::stop_token stop) { PollOnce(std::move(stop)); }, LoopPace::kFromEachStart);
}

void FleetPoller::Stop() { loop_.Stop(); }

void FleetPoller::PollOnce(std::stop_token stop) {
    const auto start = Clock::now();
    std::vector<HostStatus> hosts = fleet_.Poll({}, stop);
    if (stop.stop_requested()) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t failed = 0;
    for (const HostStatus& h : hosts) failed += h.up() ? 0 : 1;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        hosts_ = std::move(hosts);
        first = totals_.polls == 0;
        ++totals_.polls;
        totals_.failedProbes += failed;
        totals_.lastPollSeconds = seconds;
        totals_.discoveryDropped = fleet_.droppedTotal();
        totals_.lastPollTime = static_cast<std::int64_t>(std::time(nullptr));
    }
    if (first && firstPassWrite_.valid()) {
        [[maybe_unused]] const ssize_t n = ::write(firstPassWrite_.get(), "1", 1);
    }
}

std::string FleetPoller::Metrics() const {
    std::lock_guard lock(mutex_);
    return RenderMetrics(hosts_, totals_, options_);
}

std::optional<std::string> FleetPoller::ProbeMetrics(const std::string& target) const {
    std::lock_guard lock(mutex_);
    for (const HostStatus& h : hosts_)
        if (h.address == target) return RenderProbeMetrics(h, totals_, options_);
    return std::nullopt;
}

std::optional<std::vector<HostStatus>> FleetPoller::Hosts() const {
    std::lock_guard lock(mutex_);
    if (totals_.polls == 0) return std::nullopt;
    return hosts_;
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
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        error = std::string("no socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(*address);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd.get(), 128) != 0) {
        error = "cannot listen on " + listen + ": " + std::strerror(errno);
        return -1;
    }
    return fd.Release();
}

void ServeMetrics(int listenFd, int stopFd, const MetricsPages& pages, const ServeLimits& limits,
                  const TlsServer* tls) {
    // The listener may come from elsewhere (tests): accept must never block the loop.
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    std::list<Client> clients;  // oldest first
    std::vector<pollfd> fds;
    bool ready = pages.readyFd < 0 || Readable(pages.readyFd);
    for (;;) {
        Clock::time_point now = Clock::now();
        if (!ready && Readable(pages.readyFd)) ready = true;
        for (auto it = clients.begin(); it != clients.end();) {
            // A waiting request is answered, with what there is, once the pages are ready or
            // its wait is over.
            if (it->waiting && (ready || now >= it->deadline)) {
                RespondWithPage(*it, pages, limits);
                now = Clock::now();
            }
            if (now >= it->deadline) {
                Close(*it);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        int waitMs = kPollSliceMs;
        const bool anyWaiting =
            std::any_of(clients.begin(), clients.end(), [](const Client& c) { return c.waiting; });
        // The third entry: the pages' readiness while a request waits for it, else nothing.
        fds.assign({{stopFd, POLLIN, 0},
                    {listenFd, POLLIN, 0},
                    {anyWaiting ? pages.readyFd : -1, POLLIN, 0}});
        for (const Client& c : clients) {
            fds.push_back({c.fd.get(), c.events(), 0});
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            waitMs = std::min<int>(waitMs, static_cast<int>(std::max<long long>(left, 0)));
        }
        if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        std::size_t i = 3;
        for (auto it = clients.begin(); it != clients.end(); ++i) {
            const short events = fds[i].revents;
            bool keep = (events & POLLNVAL) == 0;
            bool answer = false;
            // TLS may want the other way than the plain socket would (a handshake's write).
            constexpr short kAny = POLLIN | POLLOUT | POLLHUP | POLLERR;
            if (keep && it->waiting && (events & (POLLHUP | POLLERR))) keep = false;
            if (keep && !it->waiting && !it->answering() && (events & kAny)) {
                keep = ReadHead(*it, pages, limits, ready);
                answer = keep && it->answering();  // the socket most likely takes it at once
            }
            if (keep && it->answering() && (answer || (events & kAny))) keep = WriteAnswer(*it);
            if (keep) {
                ++it;
            } else {
                Close(*it);
                it = clients.erase(it);
            }
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!fd.valid()) break;
                if (clients.size() >= limits.maxClients) {
                    // Full: the oldest client still sending its head goes (a slow one holds a
                    // place longest); when every one is being answered, the newcomer goes.
                    const auto slow = std::find_if(clients.begin(), clients.end(),
                                                   [](const Client& c) { return !c.answering(); });
                    if (slow == clients.end()) continue;  // fd closes
                    Close(*slow);
                    clients.erase(slow);
                }
                Client c;
                c.fd = std::move(fd);
                if (tls) c.tls = std::make_unique<TlsStream>(*tls, c.fd.get());
                c.deadline = Clock::now() + std::chrono::milliseconds(limits.headDeadlineMs);
                clients.push_back(std::move(c));
            }
        }
    }
    for (Client& c : clients) Close(c);
}

}  // namespace tavrin::ctl
