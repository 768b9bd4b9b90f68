// The browser window's proxy on its own: what it relays to an allowed server and what it
// refuses before anything reaches another one.

#include "console/browser/host_bound_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"

using tavrin::UniqueFd;
using tavrin::console::HostBoundProxy;
using tavrin::test::ConnectTcp;
using tavrin::test::HttpResponse;
using tavrin::test::HttpScript;
using tavrin::test::LoopbackHttpServer;

namespace {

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
        proxy.port(), "POST http://" + authority + "/vb.htm?x=1 HTTP/1.1\r\nHost: " + authority +
                          "\r\nProxy-Connection: keep-alive\r\nConnection: keep-alive\r\n"
                          "Content-Length: 4\r\n\r\nbody");
    EXPECT_NE(answer.find("from the host"), std::string::npos) << answer;
    ASSERT_EQ(allowed.requests().size(), 1u);
    const std::string sent = allowed.requests()[0];
    EXPECT_EQ(sent.rfind("POST /vb.htm?x=1 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nConnection: close\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("keep-alive"), std::string::npos) << sent;
}

TEST(HostBoundProxy, TunnelsToAnAllowedServer) {
    LoopbackHttpServer allowed(Answer("tunnelled"));
    HostBoundProxy proxy;
    proxy.Allow("127.0.0.1", allowed.port());
    const std::string authority = "127.0.0.1:" + std::to_string(allowed.port());
    const std::string answer =
        Exchange(proxy.port(), "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                   "\r\n\r\nGET /ws HTTP/1.1\r\n\r\n");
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
    const std::string answer = Exchange(proxy.port(), request);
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
    const std::string request =
        "GET http://127.0.0.1:" + std::to_string(allowed.port()) + "/ HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 200 && allowed.requests().empty(); ++i) usleep(10000);
    ASSERT_EQ(allowed.requests().size(), 1u);  // the relay waits on the silent server
    const auto start = std::chrono::steady_clock::now();
    proxy.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(HostBoundProxy::Current(), nullptr);
}
