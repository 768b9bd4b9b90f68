// The exporter's HTTP side on loopback: what it answers (GET, HEAD, /probe, bad requests),
// and that hostile clients beside a scraper (a slowloris, idle connections, a client that
// never reads its answer) neither slow the scrapes down nor hold up the stop.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ctl/metrics_exporter.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using test::ExchangeTcp;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

UniqueFd Connect(int port) { return test::ConnectTcp("127.0.0.1", port); }

// ServeMetrics on a thread of its own over an ephemeral loopback port, stopped through a pipe.
class Server {
  public:
    explicit Server(std::string page, ServeLimits limits = {}, int readyFd = -1)
        : page_(std::move(page)) {
        std::string error;
        listen_ = ListenOn("127.0.0.1:0", error);
        EXPECT_GE(listen_, 0) << error;
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        EXPECT_EQ(::pipe(stop_), 0);
        MetricsPages pages{[this] { return page_; },
                           [](const std::string& target) -> std::optional<std::string> {
                               if (target != "10.1.1.7") return std::nullopt;
                               return "tavrin_host_up{address=\"10.1.1.7\"} 1\n";
                           },
                           readyFd};
        thread_ = std::thread([this, pages, limits] {
            ServeMetrics(listen_, stop_[0], pages, limits);
            returned_ = Clock::now();
        });
    }
    ~Server() {
        if (thread_.joinable()) StopMs();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // Asks the server to stop; how long it took to return.
    double StopMs() {
        const auto start = Clock::now();
        EXPECT_EQ(::write(stop_[1], "x", 1), 1);
        thread_.join();
        return std::chrono::duration<double, std::milli>(returned_ - start).count();
    }
    int port() const { return port_; }

  private:
    std::string page_;
    int listen_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    Clock::time_point returned_;
    std::thread thread_;
};

TEST(MetricsServer, AnswersGetHeadProbeAndRefusesTheRest) {
    Server server("tavrin_hosts 3\n");
    struct Case {
        const char* request;
        const char* status;
        const char* body;  // the answer ends with it; "" for no body
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", "\r\n\r\ntavrin_hosts 3\n"},
        {"GET /metrics?x=1 HTTP/1.0\r\n\r\n", "200 OK", "tavrin_hosts 3\n"},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", "200 OK",
         "Content-Length: 15\r\nConnection: close\r\n\r\n"},
        {"GET /probe?target=10.1.1.7 HTTP/1.1\r\n\r\n", "200 OK",
         "tavrin_host_up{address=\"10.1.1.7\"} 1\n"},
        {"GET /probe?module=x&target=10%2E1.1.7 HTTP/1.1\r\n\r\n", "200 OK", "} 1\n"},
        {"GET /probe?target=10.1.1.8 HTTP/1.1\r\n\r\n", "404 Not Found",
         "not one of this exporter's hosts\n"},
        {"GET /probe?target=10.1.1.7:80 HTTP/1.1\r\n\r\n", "400 Bad Request", "A.B.C.D\n"},
        {"GET /probe HTTP/1.1\r\n\r\n", "400 Bad Request", "A.B.C.D\n"},
        {"POST /metrics HTTP/1.1\r\n\r\n", "405 Method Not Allowed", "GET or HEAD only\n"},
        {"GET /other HTTP/1.1\r\n\r\n", "404 Not Found", "not found\n"},
        {"GET /metrics\r\n\r\n", "400 Bad Request", "not an HTTP/1 request\n"},
    };
    for (const Case& c : cases) {
        const std::string got = ExchangeTcp(server.port(), c.request);
        EXPECT_EQ(got.rfind(std::string("HTTP/1.1 ") + c.status + "\r\n", 0), 0u)
            << c.request << got;
        EXPECT_GE(got.size(), std::strlen(c.body)) << c.request;
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), std::strlen(c.body))), c.body)
            << c.request << got;
    }
    const std::string huge = "GET /metrics HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n";
    EXPECT_EQ(ExchangeTcp(server.port(), huge).rfind("HTTP/1.1 431 ", 0), 0u);
}

// Before the first pass a scrape waits for it, as long as its own time-out allows less a margin
// (or a default without that header), then gets what there is; a request for no page never
// waits, nor does the stop.
TEST(MetricsServer, APageWaitsForTheFirstPassWithinTheScrapeTimeOut) {
    struct Case {
        const char* name;
        const char* request;
        int readyAfterMs;  // -1: never
        double minMs, maxMs;
    } cases[] = {
        {"time-out 1.2 s, never ready",
         "GET /metrics HTTP/1.1\r\nx-prometheus-scrape-timeout-seconds: 1.2\r\n\r\n", -1, 600,
         1150},
        {"no time-out said, never ready", "GET /probe?target=10.1.1.7 HTTP/1.1\r\n\r\n", -1, 750,
         1500},
        {"time-out 10 s, ready after 300 ms",
         "GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n", 300, 250, 900},
        {"time-out less than the margin",
         "GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 0.2\r\n\r\n", -1, 0, 300},
        {"no page", "GET / HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n", -1, 0,
         300},
    };
    for (const Case& c : cases) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        ServeLimits limits;
        limits.readyWaitMs = 800;
        {
            Server server("tavrin_hosts 3\n", limits, ready[0]);
            std::thread marker;
            if (c.readyAfterMs >= 0)
                marker = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.readyAfterMs));
                    EXPECT_EQ(::write(ready[1], "1", 1), 1);
                });
            const auto start = Clock::now();
            const std::string got = ExchangeTcp(server.port(), c.request);
            const double ms = MsSince(start);
            if (marker.joinable()) marker.join();
            EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.name << got;
            EXPECT_GE(ms, c.minMs) << c.name;
            EXPECT_LT(ms, c.maxMs) << c.name;
            // The stop does not wait for a scrape still waiting.
            const UniqueFd waiting = Connect(server.port());
            const char* scrape = "GET /metrics HTTP/1.1\r\n\r\n";
            ::send(waiting.get(), scrape, std::strlen(scrape), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_LT(server.StopMs(), 1000) << c.name;
        }
        ::close(ready[0]);
        ::close(ready[1]);
    }
}

// Hostile clients beside one scraper.
struct Attack {
    const char* name;
    int connections;
    // What each attacking connection sends, once at the start and then at every tick.
    const char* first;
    const char* everyTick;
    bool readsAnswer;
};

class HostileClients : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileClients, NeitherSlowTheScrapesNorHoldTheStop) {
    const Attack attack = GetParam();
    ServeLimits limits;
    limits.sendDeadlineMs = 1500;
    // A page big enough that an answer not read fills the sockets' buffers.
    Server server(std::string(8 << 20, '#'), limits);
    const auto start = Clock::now();
    std::vector<UniqueFd> fds;
    for (int i = 0; i < attack.connections; ++i) {
        UniqueFd fd = Connect(server.port());
        ASSERT_TRUE(fd.valid());
        if (!attack.readsAnswer) {
            const int small = 4096;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        ::send(fd.get(), attack.first, std::strlen(attack.first), MSG_NOSIGNAL);
        fds.push_back(std::move(fd));
    }
    // The attack: a byte every 300 ms on each connection for 3 s, beside scrapes in a row.
    std::atomic<bool> done{false};
    std::atomic<int> bytesSent{0};
    std::thread attacker([&] {
        for (int tick = 0; tick < 10 && !done; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (const UniqueFd& fd : fds)
                if (*attack.everyTick &&
                    ::send(fd.get(), attack.everyTick, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++bytesSent;
        }
    });
    std::vector<double> scrapeMs;
    while (MsSince(start) < 3000) {
        const auto t = Clock::now();
        const std::string got = ExchangeTcp(server.port(), "GET /metrics HTTP/1.1\r\n\r\n");
        scrapeMs.push_back(MsSince(t));
        EXPECT_EQ(got.rfind("HTTP/1.1 200 OK", 0), 0u) << attack.name;
        EXPECT_GT(got.size(), std::size_t{8 << 20}) << attack.name;
    }
    done = true;
    attacker.join();
    // The attack ran: it reached the server (bytes taken while the connections lived).
    if (*attack.everyTick) {
        EXPECT_GT(bytesSent.load(), attack.connections) << attack.name;
    }
    ASSERT_GE(scrapeMs.size(), 3u) << attack.name;
    for (double ms : scrapeMs) EXPECT_LT(ms, 1000) << attack.name;

    // Every hostile connection was closed by the server by now (head 2 s, answer 1.5 s).
    int closedByServer = 0;
    for (const UniqueFd& fd : fds) {
        char buf[65536];
        ssize_t n = 0;
        for (int k = 0; k < 1000 && (n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0;
             ++k) {
        }
        if (n == 0 || (n < 0 && errno == ECONNRESET)) ++closedByServer;
    }
    EXPECT_EQ(closedByServer, attack.connections) << attack.name;

    // A second wave is open when the stop comes: the stop does not wait for it.
    for (UniqueFd& fd : fds) {
        fd.Reset();
        fd = Connect(server.port());
        ::send(fd.get(), attack.first, std::strlen(attack.first), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(server.StopMs(), 1000) << attack.name;
    fds.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileClients,
    ::testing::Values(Attack{"slowloris", 50, "GET /metrics HTTP/1.1\r\n", "X", true},
                      Attack{"idle", 20, "", "", true},
                      Attack{"unread answer", 8, "GET /metrics HTTP/1.1\r\n\r\n", "", false}),
    [](const ::testing::TestParamInfo<Attack>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A pass that waits on hosts which never answer (HTTP accepted and held, UDP unread) ends
// when the poller is stopped, not when the hosts' long time-outs run out.
TEST(FleetPollerStop, EndsAPassUnderWayAtOnce) {
    test::HttpScript hang;
    hang.silent = true;
    test::LoopbackHttpServer server(hang);
    // Bound to an ephemeral loopback port, never read.
    const test::LoopbackListener mute(test::Transport::kUdp);
    ASSERT_TRUE(mute.ok());

    ProbeLimits limits;
    limits.timeoutMs = 20000;
    limits.retries = 0;
    limits.httpPort = server.port();
    limits.udpPort = mute.port();
    LoginBook logins;
    logins.Add("*", Login{"admin", "pw"});
    FleetSource source;
    source.addresses = {0x7f000001};
    // More hosts than workers: some wait for a place in the pool when the stop comes.
    for (std::uint32_t k = 2; k < 10; ++k) source.addresses.push_back(0x7f000000 + k);
    WorkerPool pool(4);
    Fleet fleet(source, logins, limits, pool, "-");
    FleetPoller poller(fleet, 60000);
    poller.Start();
    // The pass is under way: the hanging host got its request.
    for (int i = 0; i < 100 && server.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server.requests().empty());
    const auto start = Clock::now();
    poller.Stop();
    EXPECT_LT(MsSince(start), 1000);
    // Nothing of the stopped pass was kept: no host is reported down for it.
    EXPECT_NE(poller.Metrics().find("tavrin_polls_total 0\n"), std::string::npos);
}

// The exporter as serve runs it: a scrape that comes as it starts gets the first pass's hosts,
// not a page without them; one whose time-out ends first gets no host and no last pass (never
// a pass at 0), and once the pass is in, no scrape waits.
TEST(FleetPollerFirstPass, AScrapeWaitsForItWithinItsTimeOut) {
    test::HttpScript hang;
    hang.silent = true;
    test::LoopbackHttpServer host(hang);
    const test::LoopbackListener mute(test::Transport::kUdp);
    ASSERT_TRUE(mute.ok());
    ProbeLimits limits;
    limits.timeoutMs = 1500;  // the first pass: as long as the host's time-out
    limits.retries = 0;
    limits.httpPort = host.port();
    limits.udpPort = mute.port();
    LoginBook logins;
    FleetSource source;
    source.addresses = {0x7f000001};
    WorkerPool pool(2);
    Fleet fleet(source, logins, limits, pool, "-");
    FleetPoller poller(fleet, 60000);

    std::string error;
    const int listenFd = ListenOn("127.0.0.1:0", error);
    ASSERT_GE(listenFd, 0) << error;
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &n);
    const int port = ntohs(a.sin_port);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    std::thread serving([&] {
        ServeMetrics(listenFd, stop[0],
                     {[&] { return poller.Metrics(); },
                      [&](const std::string& target) { return poller.ProbeMetrics(target); },
                      poller.FirstPassFd()});
    });
    poller.Start();
    const auto start = Clock::now();
    const std::string early = ExchangeTcp(
        port, "GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 0.8\r\n\r\n");
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(early.find("tavrin_host_up{"), std::string::npos) << early;
    EXPECT_EQ(early.find("\ntavrin_last_poll_timestamp_seconds "), std::string::npos) << early;
    EXPECT_NE(early.find("\ntavrin_polls_total 0\n"), std::string::npos) << early;
    const std::string first = ExchangeTcp(
        port, "GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n");
    EXPECT_GE(MsSince(start), 1400);
    EXPECT_NE(first.find("\ntavrin_host_up{address=\"127.0.0.1\"} 0\n"), std::string::npos)
        << first;
    EXPECT_NE(first.find("\ntavrin_last_poll_timestamp_seconds 1"), std::string::npos) << first;
    const auto later = Clock::now();
    const std::string probe = ExchangeTcp(port, "GET /probe?target=127.0.0.1 HTTP/1.1\r\n\r\n");
    EXPECT_LT(MsSince(later), 300);
    EXPECT_NE(probe.find("\ntavrin_last_poll_timestamp_seconds 1"), std::string::npos) << probe;
    EXPECT_EQ(::write(stop[1], "x", 1), 1);
    serving.join();
    poller.Stop();
    ::close(listenFd);
    ::close(stop[0]);
    ::close(stop[1]);
}

}  // namespace
}  // namespace tavrin::ctl
