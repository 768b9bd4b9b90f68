// HttpGet on the wire: the exact request bytes, whole-body reads, and the failure paths.
#include "protocol/http_get.h"
#include "protocol/request_forms.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch.h"

namespace tavrin {
namespace {

using test::HttpResponse;
using test::HttpScript;
using test::LoopbackHttpServer;

struct Request {
    std::string line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string afterHeaders;

    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> found;
        for (const auto& [key, value] : headers)
            if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
                found.push_back(value);
        return found;
    }
};

Request Parse(const std::string& raw) {
    Request r;
    const std::size_t end = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, end);
    r.afterHeaders = end == std::string::npos ? "" : raw.substr(end + 4);
    std::size_t start = 0;
    for (bool first = true; start <= head.size(); first = false) {
        std::size_t eol = head.find("\r\n", start);
        if (eol == std::string::npos) eol = head.size();
        const std::string line = head.substr(start, eol - start);
        start = eol + 2;
        if (first) {
            r.line = line;
            continue;
        }
        const std::size_t colon = line.find(':');
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
        r.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
    return r;
}

struct WireCase {
    const char* label;
    DeviceCredentials credentials;
    std::string path;
    std::string authorization;
};

std::ostream& operator<<(std::ostream& out, const WireCase& c) { return out << c.label; }

class HttpGetWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(HttpGetWire, SendsExactlyTheRequest) {
    const WireCase& c = GetParam();
    // A proxy in the environment must be ignored: this one does not exist.
    const test::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9"),
        upperProxy("HTTP_PROXY", "http://127.0.0.1:9"), allProxy("ALL_PROXY", "http://127.0.0.1:9");
    LoopbackHttpServer server({{HttpResponse("OK")}});

    const HttpReply reply =
        HttpGet(c.credentials.hostAddress, c.path,
                MakeBasicAuthHeader(c.credentials.userName, c.credentials.password.Reveal()),
                server.port());
    EXPECT_EQ(reply.ok, 1) << reply.text;
    EXPECT_EQ(reply.text, "OK");

    ASSERT_EQ(server.requests().size(), 1u);
    const Request r = Parse(server.requests()[0]);
    EXPECT_EQ(r.line, "GET " + c.path + " HTTP/1.1");
    EXPECT_EQ(r.values("Host"), std::vector<std::string>{c.credentials.hostAddress});
    EXPECT_EQ(r.values("User-Agent"), std::vector<std::string>{kHttpUserAgent});
    EXPECT_EQ(r.values("Authorization"), std::vector<std::string>{"Basic " + c.authorization});
    for (const char* absent : {"Content-Length", "Transfer-Encoding", "Expect", "Proxy-Connection",
                               "Proxy-Authorization", "Cookie"})
        EXPECT_TRUE(r.values(absent).empty()) << absent;
    EXPECT_LE(r.headers.size(), 4u);  // Host, User-Agent, Authorization and curl's Accept
    EXPECT_EQ(r.afterHeaders, "");    // no body
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpGetWire,
    ::testing::Values(WireCase{"query",
                               {"admin", "123456", "127.0.0.1"},
                               "/vb.htm?paratest=usbinsert",
                               "YWRtaW46MTIzNDU2"},
                      WireCase{
                          "empty_login", {"", "", "127.0.0.1"}, "/vb.htm?getalarmstatus", "Og=="},
                      WireCase{"leading_zero_host",
                               {"admin", "1", "127.000.000.001"},
                               "/vb.htm?reboot=1",
                               "YWRtaW46MQ=="},
                      WireCase{"bytes_verbatim",
                               {"\xb9\xdc\xc0\xed", "p", "127.0.0.1"},
                               "/vb.htm?title=\xc2\xbc\xb2\xa5 %41%&netip=10.0.0.9#x",
                               "udzA7Tpw"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HttpGet, ReadsAReplyThatArrivesInPieces) {
    const std::string body = "OK getalarmstatus=16\r\nsecond line\r\n" + std::string(3000, 'z');
    const std::string whole = HttpResponse(body);
    LoopbackHttpServer server(
        {{whole.substr(0, 20), whole.substr(20, 60), whole.substr(80, 5), whole.substr(85)}});
    const HttpReply reply = HttpGet("127.0.0.1", "/vb.htm?getalarmstatus", "", server.port());
    EXPECT_EQ(reply.ok, 1);
    EXPECT_EQ(reply.text, body);
}

TEST(HttpGet, ReplyIsCutAtTheBufferSize) {
    const std::string body = "OK a=" + std::string(700000, '7');
    LoopbackHttpServer server({{HttpResponse(body)}});
    const HttpReply reply = HttpGet("127.0.0.1", "/vb.htm?paratest=a", "", server.port());
    EXPECT_EQ(reply.ok, 1);
    EXPECT_EQ(reply.text, body.substr(0, REPLY_BUFFER_SIZE - 1));
}

struct OutcomeCase {
    const char* label;
    HttpScript script;
    int ok;
    std::string text;  // a failure text is compared without its client-specific code
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& c) { return out << c.label; }

class HttpGetOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(HttpGetOutcome, OkFlagAndText) {
    const OutcomeCase& c = GetParam();
    LoopbackHttpServer server(c.script);
    const HttpReply reply = HttpGet("127.0.0.1", "/vb.htm?paratest=a", "", server.port());
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.text.substr(0, c.text.size()), c.text);
    if (c.text.back() != '[') {
        EXPECT_EQ(reply.text, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpGetOutcome,
    ::testing::Values(
        OutcomeCase{
            "html_anywhere", {{HttpResponse("OK a=1 <p><html>")}}, 0, "An unknown error occurred."},
        OutcomeCase{"html_after_zero_byte",
                    {{HttpResponse(std::string("OK a=1\0<html>", 13))}},
                    1,
                    "OK a=1"},
        // Once the host has answered, what arrived is the body even if the connection breaks.
        OutcomeCase{"connection_closed_mid_body",
                    {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK a=12"}},
                    1,
                    "OK a=12"},
        OutcomeCase{"closed_after_headers",
                    {{"HTTP/1.1 401 Unauthorized\r\nContent-Length: 9\r\n\r\n"}},
                    1,
                    ""},
        OutcomeCase{"closed_without_answer", {{}}, 0, "Send request error. ErrCode=["},
        OutcomeCase{"garbage_status_line",
                    {{"HTTP/1.1 abc\r\n\r\nOK"}},
                    0,
                    "Send request error. ErrCode=["}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HttpGet, ConcurrentRequestsKeepTheirOwnReplies) {
    // The host echoes the queried name back as its value.
    LoopbackHttpServer server({{}, false, [](const std::string& request) {
                                   const std::size_t start = request.find("paratest=") + 9;
                                   const std::string name =
                                       request.substr(start, request.find(' ', start) - start);
                                   return HttpResponse("OK " + name + "=" + name + "\r\n");
                               }});
    constexpr int kThreads = 6, kRounds = 15;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const DeviceCredentials credentials{"admin", "123456", "127.0.0.1"};
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = "p" + std::to_string(t) + "x" + std::to_string(i);
                std::string value;
                if (QueryParam(credentials, name, value, server.port()) != 0 ||
                    value != name + "\r\n")
                    ++wrong[t];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    EXPECT_EQ(server.requests().size(), std::size_t{kThreads * kRounds});
}

// Hosts that hold an exchange open: each one ends by its bound, with what arrived.
struct BoundCase {
    const char* label;
    HttpScript script;
    int ok;
    std::string text;  // the whole text, or how it begins (a failure's client-specific code,
    bool whole;        // a trickle's timing-dependent end)
    long boundMs;      // the exchange ends within this (plus scheduling slack)
};

std::ostream& operator<<(std::ostream& out, const BoundCase& c) { return out << c.label; }

class HttpGetBound : public ::testing::TestWithParam<BoundCase> {};

HttpScript Held(std::vector<std::string> pieces) {
    HttpScript script{std::move(pieces)};
    script.holdOpen = true;
    return script;
}

HttpScript Trickled(std::string reply, std::size_t bytes, int pauseMs) {
    HttpScript script{{std::move(reply)}};
    script.trickle = bytes;
    script.pauseMs = pauseMs;
    return script;
}

TEST_P(HttpGetBound, EndsWithinItsBound) {
    const BoundCase& c = GetParam();
    LoopbackHttpServer server(c.script);
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = HttpGet("127.0.0.1", "/vb.htm?paratest=a", "", server.port());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(c.boundMs + 1500));
    EXPECT_EQ(reply.ok, c.ok);
    if (c.whole) {
        EXPECT_EQ(reply.text, c.text);
    } else {
        EXPECT_EQ(reply.text.substr(0, c.text.size()), c.text);
    }
}

const std::string kHeadWithoutLength = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const std::string kPaddedHead =
    "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(120, 'p') + "\r\nContent-Length: 20\r\n\r\nOK a=1";

INSTANTIATE_TEST_SUITE_P(
    Hosts, HttpGetBound,
    ::testing::Values(
        // The reply ends at its declared length: the open connection is not waited for.
        BoundCase{"length_then_held_open",
                  Held({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nOK a=7"}), 1, "OK a=7", true,
                  500},
        BoundCase{"chunked_then_held_open",
                  Held({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "6\r\nOK a=8\r\n0\r\n\r\n"}),
                  1, "OK a=8", true, 500},
        // No length: complete after the quiet gap, pieces close together still read whole.
        BoundCase{"no_length_then_held_open", Held({kHeadWithoutLength, "OK a=1", "2\r\n", "more"}),
                  1, "OK a=12\r\nmore", true, kHttpQuietGapMs + 500},
        BoundCase{"bare_body_then_held_open", Held({"OK a=5", "6"}), 1, "OK a=56", true,
                  kHttpQuietGapMs + 500},
        // A body that trickles without a length ends after its first quiet gap.
        BoundCase{"no_length_body_trickles",
                  [] {
                      HttpScript s = Held({kHeadWithoutLength, "OK a=", "3", "4", "5"});
                      s.pauseMs = 2000;
                      return s;
                  }(),
                  1, "OK a=", true, 2000 + kHttpQuietGapMs + 500},
        // Declares more than it sends: the stall time-out ends it with what arrived.
        BoundCase{"declares_longer_then_held_open",
                  Held({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK a=12"}), 1, "OK a=12",
                  true, HTTP_TIMEOUT_MS + 1000},
        // Too slow to give even a status line: no answer, the stall time-out ends it.
        BoundCase{"trickles_before_answering", Trickled(HttpResponse("OK a=1"), 1, 900), 0,
                  "Send request error. ErrCode=[", false, HTTP_TIMEOUT_MS + 1000},
        // A head that trickles after its status line has answered: what arrived, no body.
        BoundCase{"head_trickles", Trickled(kPaddedHead, 2, 700), 1, "", true, kHttpTotalTimeoutMs},
        // Fast enough for every stall limit, too slow to ever finish: the total bound ends it.
        BoundCase{"body_trickles_under_its_length",
                  Trickled("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\nOK a=" +
                               std::string(1995, '9'),
                           20, 500),
                  1, "OK a=99", false, kHttpTotalTimeoutMs}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HttpGet, StopEndsTheExchangeAtOnce) {
    LoopbackHttpServer server({{}, true});
    std::stop_source stop;
    HttpReply reply{1, "untouched"};
    const auto start = std::chrono::steady_clock::now();
    std::thread caller([&] {
        reply = HttpGet("127.0.0.1", "/vb.htm?getalarmstatus", "", server.port(), HttpLimits{},
                        stop.get_token());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(reply.ok, 0);
    EXPECT_EQ(reply.text, "Send request error. ErrCode=[42]");
    EXPECT_EQ(server.requests().size(), 1u);

    // Already stopped: fails at once, also through the request forms.
    const DeviceCredentials credentials{"admin", "123456", "127.0.0.1"};
    std::string value = "untouched";
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryParam(credentials, "usbinsert", value, server.port(), stop.get_token()), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(2));
    EXPECT_EQ(value, "untouched");
}

TEST(HttpGet, MissingHostOrPathSendsNothing) {
    LoopbackHttpServer server({{HttpResponse("OK")}});
    for (auto [host, path] : {std::pair{"", "/vb.htm?a"}, std::pair{"127.0.0.1", ""}}) {
        const HttpReply reply = HttpGet(host, path, "", server.port());
        EXPECT_EQ(reply.ok, 0);
        EXPECT_EQ(reply.text, "Parameter error");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpGet, AddressIsAServerNameNotPartOfAUrl) {
    LoopbackHttpServer server({{HttpResponse("OK")}});
    for (const char* host : {"evil@127.0.0.1", "127.0.0.1/x", "127.0.0.1\r\nX-Injected: 1",
                             "127.0.0.1:1", "127.0.0.1 "}) {
        SCOPED_TRACE(host);
        const HttpReply reply = HttpGet(host, "/vb.htm?a", "", server.port());
        EXPECT_EQ(reply.ok, 0);
        EXPECT_EQ(reply.text.rfind("Send request error. ErrCode=[", 0), 0u) << reply.text;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpGet, ClosedPortFails) {
    int port;
    {
        LoopbackHttpServer gone({});
        port = gone.port();
    }
    const HttpReply reply = HttpGet("127.0.0.1", "/vb.htm?getalarmstatus", "", port);
    EXPECT_EQ(reply.ok, 0);
    EXPECT_EQ(reply.text, "Send request error. ErrCode=[7]");  // could not connect
}

// Takes HTTP_TIMEOUT_MS: the host accepts the connection and never answers.
TEST(HttpGet, SilentHostFailsAfterTheTimeOut) {
    LoopbackHttpServer server({{}, true});
    const DeviceCredentials credentials{"admin", "123456", "127.0.0.1"};
    std::string value = "untouched";
    EXPECT_EQ(QueryParam(credentials, "usbinsert", value, server.port()), -1);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tavrin
