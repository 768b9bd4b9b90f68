// The browser window's proxy on its own: what it relays to an allowed server and what it
// refuses before anything reaches another one; that it serves only a client with its
// credentials, and that slow, silent or stuck peers neither hold it nor its places.

#include "console/browser/host_bound_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/http_get.h"

#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"

using tavrin::UniqueFd;
using tavrin::console::HostBoundProxy;
using tavrin::test::ConnectTcp;
using tavrin::test::HttpResponse;
using tavrin::test::HttpScript;
using tavrin::test::LoopbackHttpServer;
using tavrin::test::Replies;

namespace {

using Clock = std::chrono::steady_clock;

// The header with which the proxy's own engine proves itself.
std::string Credentials(const HostBoundProxy& proxy) {
    return "Proxy-" + tavrin::MakeBasicAuthHeader(proxy.user(), proxy.password().Reveal());
}

// The request with the proxy's credentials after its first line.
std::string Authenticated(const HostBoundProxy& proxy, std::string request) {
    const std::size_t lineEnd = request.find("\r\n");
    return request.insert(lineEnd == std::string::npos ? request.size() : lineEnd + 2,
                          Credentials(proxy));
}

// Sends bytes to the proxy and returns all it answers until it closes (or 5 s).
std::string Exchange(int port, const std::string& bytes, bool halfClose = true) {
    const UniqueFd fd = ConnectTcp("127.0.0.1", port, 5000);
    std::string answer;
    if (fd.valid() && send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(bytes.size())) {
        if (halfClose) shutdown(fd.get(), SHUT_WR);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

HttpScript Answer(const std::string& body) {
    HttpScript script;
    script.pieces = {HttpResponse(body)};
    return script;
}

struct Refused {
    const char* name;
    const char* request;  // @A@ the allowed server's address:port, @P@ its port
};

class Refusals : public testing::TestWithParam<Refused> {};

}  // namespace

TEST(HostBoundProxy, RelaysToAnAllowedServerInOriginForm) {
    LoopbackHttpServer allowed(Answer("from the host"));
    HostBoundProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    EXPECT_EQ(HostBoundProxy::Current(), &proxy);
    proxy.Allow("127.0.0.1", allowed.port());
    const std::string authority = "127.0.0.1:" + std::to_string(allowed.port());
    const std::string answer = Exchange(
        proxy.port(),
        Authenticated(proxy, "POST http://" + authority +
                                 "/vb.htm?x=1 HTTP/1.1\r\nHost: " + authority +
                                 "\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\n"
                                 "Content-Length: 4\r\n\r\nbody"));
    EXPECT_NE(answer.find("from the host"), std::string::npos) << answer;
    ASSERT_EQ(allowed.requests().size(), 1u);
    const std::string sent = allowed.requests()[0];
    EXPECT_EQ(sent.rfind("POST /vb.htm?x=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nConnection: close\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("keep-alive"), std::string::npos) << sent;
    EXPECT_EQ(sent.find(proxy.password().Reveal()), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Proxy-Authorization"), std::string::npos) << sent;
}

TEST(HostBoundProxy, TunnelsToAnAllowedServer) {
    LoopbackHttpServer allowed(Answer("tunnelled"));
    HostBoundProxy proxy;
    proxy.Allow("127.0.0.1", allowed.port());
    const std::string authority = "127.0.0.1:" + std::to_string(allowed.port());
    const std::string answer =
        Exchange(proxy.port(),
                 Authenticated(proxy, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                          "\r\n\r\nGET /ws HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 Connection established\r\n\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("tunnelled"), std::string::npos) << answer;
    ASSERT_EQ(allowed.requests().size(), 1u);
    EXPECT_EQ(allowed.requests()[0].rfind("GET /ws HTTP/1.1", 0), 0u);
}

TEST_P(Refusals, NothingReachesTheServer) {
    LoopbackHttpServer server(Answer("should not be asked"));
    HostBoundProxy proxy;
    // The server's own address on another port is what the windows allow.
    proxy.Allow("127.0.0.1", server.port() == 65535 ? 1 : server.port() + 1);
    std::string request = GetParam().request;
    for (auto [word, value] :
         {std::pair<std::string, std::string>{"@A@", "127.0.0.1:" + std::to_string(server.port())},
          {"@P@", std::to_string(server.port())}})
        for (std::size_t at; (at = request.find(word)) != std::string::npos;)
            request.replace(at, word.size(), value);
    const std::string answer = Exchange(proxy.port(), Authenticated(proxy, request));
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << answer;
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    HostBoundProxy, Refusals,
    testing::Values(Refused{"OtherPort", "GET http://@A@/ HTTP/1.1\r\nHost: x\r\n\r\n"},
                    Refused{"Tunnel", "CONNECT @A@ HTTP/1.1\r\n\r\n"},
                    Refused{"Name", "GET http://localhost:@P@/ HTTP/1.1\r\n\r\n"},
                    Refused{"Number", "GET http://2130706433:@P@/ HTTP/1.1\r\n\r\n"},
                    Refused{"UserInfo", "GET http://127.0.0.1:1@@A@/ HTTP/1.1\r\n\r\n"},
                    Refused{"HttpsInTheClear", "GET https://@A@/ HTTP/1.1\r\n\r\n"},
                    Refused{"OriginForm", "GET / HTTP/1.1\r\nHost: @A@\r\n\r\n"},
                    Refused{"NoRequestLine", "\r\n\r\n"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(HostBoundProxy, StopsWhileAClientHoldsAConnection) {
    HttpScript silent;
    silent.silent = true;
    LoopbackHttpServer allowed(silent);
    auto proxy = std::make_unique<HostBoundProxy>();
    proxy->Allow("127.0.0.1", allowed.port());
    const UniqueFd fd = ConnectTcp("127.0.0.1", proxy->port());
    ASSERT_TRUE(fd.valid());
    const std::string request = Authenticated(
        *proxy, "GET http://127.0.0.1:" + std::to_string(allowed.port()) + "/ HTTP/1.1\r\n\r\n");
    ASSERT_EQ(send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 200 && allowed.requests().empty(); ++i) usleep(10000);
    ASSERT_EQ(allowed.requests().size(), 1u);  // the relay waits on the silent server
    const auto start = std::chrono::steady_clock::now();
    proxy.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(HostBoundProxy::Current(), nullptr);
}

namespace {

struct Stranger {
    const char* name;
    const char* header;  // @T@ the proxy's own token (base64 of user:password)
};

class Strangers : public testing::TestWithParam<Stranger> {};

// Connections that hold their places: each sends a byte of a head that never ends.
std::vector<UniqueFd> SlowClients(int port, int count) {
    std::vector<UniqueFd> clients;
    for (int i = 0; i < count; ++i) {
        UniqueFd fd = ConnectTcp("127.0.0.1", port);
        if (fd.valid()) (void)!send(fd.get(), "G", 1, MSG_NOSIGNAL);
        clients.push_back(std::move(fd));
    }
    return clients;
}

// Until the proxy closes fd (or limitMs); how long that took.
Clock::duration UntilClosed(int fd, int limitMs, const char* trickle = nullptr) {
    const auto start = Clock::now();
    const char* next = trickle;
    while (Clock::now() - start < std::chrono::milliseconds(limitMs)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[256];
            if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) break;
        }
        if (next != nullptr && *next != '\0' && send(fd, next++, 1, MSG_NOSIGNAL) != 1) break;
    }
    return Clock::now() - start;
}

}  // namespace

// Any local user reaches 127.0.0.1: without the proxy's credentials nothing is relayed, to an
// allowed server either.
TEST_P(Strangers, GetA407AndNothingReachesTheServer) {
    LoopbackHttpServer server(Answer("should not be asked"));
    HostBoundProxy proxy;
    proxy.Allow("127.0.0.1", server.port());
    std::string token = Credentials(proxy);
    token = token.substr(token.find("Basic ") + 6);
    token.resize(token.size() - 2);
    std::string header = GetParam().header;
    for (std::size_t at; (at = header.find("@T@")) != std::string::npos;)
        header.replace(at, 3, token);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& line :
         {"GET http://" + authority + "/ HTTP/1.1\r\n", "CONNECT " + authority + " HTTP/1.1\r\n"}) {
        const std::string answer =
            Exchange(proxy.port(), line + header + "\r\nGET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 407 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("\r\nProxy-Authenticate: Basic "), std::string::npos) << answer;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(proxy.counts().unauthenticated, 2u);
    EXPECT_EQ(proxy.counts().relayed, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    HostBoundProxy, Strangers,
    testing::Values(Stranger{"None", "Host: x\r\n"},
                    Stranger{"WrongPassword", "Proxy-Authorization: Basic dGF2cmluOjAwMDA=\r\n"},
                    Stranger{"OtherScheme", "Proxy-Authorization: Bearer @T@\r\n"},
                    Stranger{"TokenCut", "Proxy-Authorization: Basic @T@x\r\n"},
                    Stranger{
                        "TokenTwiceOneWrong",
                        "Proxy-Authorization: Basic @T@\r\nProxy-Authorization: Basic eA==\r\n"},
                    Stranger{"AsServerLogin", "Authorization: Basic @T@\r\n"}),
    [](const testing::TestParamInfo<Stranger>& info) { return std::string(info.param.name); });

TEST(HostBoundProxy, AHeadHasAFewSecondsFromItsAcceptNotPerByte) {
    HostBoundProxy::Limits limits;
    limits.headMs = 600;
    HostBoundProxy proxy(limits);
    const UniqueFd fd = ConnectTcp("127.0.0.1", proxy.port());
    ASSERT_TRUE(fd.valid());
    // A byte every 100 ms, for longer than the limit and well within any per-read time-out.
    const auto took = UntilClosed(
        fd.get(), 4000, "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: xxxxxxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // Counted by the proxy's thread after it closed the connection.
    for (int i = 0; i < 100 && proxy.counts().headTimedOut == 0; ++i) usleep(10000);
    EXPECT_EQ(proxy.counts().headTimedOut, 1u);
}

// More slow strangers than there are places of either kind: the engine's connection, which
// sends its head at once with its credentials, is still served at once.
TEST(HostBoundProxy, SlowStrangersTakeNoPlaceOfTheEngine) {
    LoopbackHttpServer allowed(Answer("still served"));
    HostBoundProxy proxy;
    proxy.Allow("127.0.0.1", allowed.port());
    const std::vector<UniqueFd> held = SlowClients(proxy.port(), 200);
    // The proxy counts an accept before it pushes the oldest waiting stranger out for it.
    const std::size_t pushed = 200u - HostBoundProxy::Limits{}.awaitingHead;
    for (int i = 0; i < 200 && (proxy.counts().accepted < 200 || proxy.counts().pushedOut < pushed);
         ++i)
        usleep(10000);
    ASSERT_EQ(proxy.counts().accepted, 200u);  // every one of them was let in
    EXPECT_GE(proxy.counts().pushedOut, pushed);
    const auto start = Clock::now();
    const std::string answer =
        Exchange(proxy.port(),
                 Authenticated(proxy, "GET http://127.0.0.1:" + std::to_string(allowed.port()) +
                                          "/ HTTP/1.1\r\n\r\n"));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_NE(answer.find("still served"), std::string::npos) << answer;
}

TEST(HostBoundProxy, ASilentTunnelEndsAfterItsIdleLimit) {
    HttpScript silent;
    silent.silent = true;
    LoopbackHttpServer allowed(silent);
    HostBoundProxy::Limits limits;
    limits.idleMs = 500;
    HostBoundProxy proxy(limits);
    proxy.Allow("127.0.0.1", allowed.port());
    const UniqueFd fd = ConnectTcp("127.0.0.1", proxy.port());
    const std::string request =
        Authenticated(proxy, "CONNECT 127.0.0.1:" + std::to_string(allowed.port()) +
                                 " HTTP/1.1\r\n\r\nhello\r\n\r\n");
    ASSERT_EQ(send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 200 && allowed.requests().empty(); ++i) usleep(10000);
    ASSERT_EQ(allowed.requests().size(), 1u);  // the tunnel stands, and nothing comes back
    const auto took = UntilClosed(fd.get(), 4000);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A host that stops reading while a page sends it a long body: the relay's send waits on it,
// and the proxy's owner still stops at once.
TEST(HostBoundProxy, StopsWhileAHostHasStoppedReading) {
    tavrin::test::LoopbackListener host;
    ASSERT_TRUE(host.ok());
    auto proxy = std::make_unique<HostBoundProxy>();
    proxy->Allow("127.0.0.1", host.port());
    const UniqueFd fd = ConnectTcp("127.0.0.1", proxy->port());
    const std::string head =
        Authenticated(*proxy, "POST http://127.0.0.1:" + std::to_string(host.port()) +
                                  "/ HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n");
    ASSERT_EQ(send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    const UniqueFd accepted(accept(host.fd(), nullptr, nullptr));  // and never read
    ASSERT_TRUE(accepted.valid());
    // Body until every buffer on the way is full: 300 ms without a byte taken.
    const std::string chunk(65536, 'x');
    std::size_t sent = 0;
    for (auto lastProgress = Clock::now();
         Clock::now() - lastProgress < std::chrono::milliseconds(300);) {
        const ssize_t n = send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            lastProgress = Clock::now();
        } else {
            usleep(10000);
        }
    }
    ASSERT_GT(sent, 0u);
    int unread = 0;
    ASSERT_EQ(ioctl(accepted.get(), FIONREAD, &unread), 0);
    ASSERT_GT(unread, 0);  // the body reached the host, which reads none of it
    std::atomic<bool> stopped{false};
    std::jthread stopping([&] {
        proxy.reset();
        stopped = true;
    });
    for (int i = 0; i < 200 && !stopped; ++i) usleep(10000);
    EXPECT_TRUE(stopped) << "the proxy's stop waits on a host that does not read";
    if (!stopped) shutdown(accepted.get(), SHUT_RDWR);  // lets a stuck send go, for the join
}

TEST(HostBoundProxy, AnOriginIsReachableWhileAWindowAllowsIt) {
    LoopbackHttpServer allowed(Replies({"first", "second"}));
    HostBoundProxy proxy;
    const std::string request = Authenticated(
        proxy, "GET http://127.0.0.1:" + std::to_string(allowed.port()) + "/ HTTP/1.1\r\n\r\n");
    proxy.Allow("127.0.0.1", allowed.port());  // two windows on one origin
    proxy.Allow("127.0.0.1", allowed.port());
    proxy.Forget("127.0.0.1", allowed.port());  // one of them closes
    EXPECT_NE(Exchange(proxy.port(), request).find("first"), std::string::npos);
    proxy.Forget("127.0.0.1", allowed.port());  // the other too
    EXPECT_EQ(Exchange(proxy.port(), request).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_EQ(allowed.requests().size(), 1u);
}
