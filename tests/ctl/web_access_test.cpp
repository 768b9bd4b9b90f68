// serve's web side on loopback, as a client sees it: with users in the web configuration every
// path answers 401 without a login and its page with one, /metrics open only when the file
// says so; the monitor's page and data with their security headers and a hostile title as
// data; over TLS (a self-signed certificate made here) the same answers, and clients that
// stall in their handshake are closed within the head's time beside a scraper.

#include <arpa/inet.h>
#include <crypt.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ctl/metrics_exporter.h"
#include "ctl/tls_server.h"
#include "ctl/web_access.h"
#include "ctl/web_config.h"
#include "ctl/web_monitor.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using test::ExchangeTcp;

// Steady time, so a change of the system clock during a test cannot bend the limits checked with
// it. Fractions of a millisecond are kept.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Cost 4 is the lowest bcrypt takes, which keeps the many logins here quick. The null random bytes
// leave libcrypt to draw the salt. crypt_rn returns a pointer into data, a local, so the hash has
// to be copied into the string before returning. A failure gives an empty string.
std::string Bcrypt(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data{};
    const char* hash = crypt_gensalt_rn("$2y$", 4, nullptr, 0, salt, sizeof salt)
                           ? crypt_rn(password.c_str(), salt, &data, sizeof data)
                           : nullptr;
    return hash ? hash : "";
}

// "alice:wonder" in Basic.
constexpr const char* kAlice = "Authorization: Basic YWxpY2U6d29uZGVy\r\n";
// The user is right and just the last letter of the password is wrong, so a refusal rests on the
// hash check and not on an unknown name. Both constants bring their own line end; a request needs
// one more to close its head.
constexpr const char* kWrong = "Authorization: Basic YWxpY2U6d29uZGVs\r\n";  // alice:wondel

// The order here is deliberately not the one served: the up room comes first, while the JSON tests
// expect the down one first. The down room keeps the defaults for all but its address, and noLogin
// starts as a copy of up, so it is alive and answered too.
std::vector<HostStatus> Rooms() {
    HostStatus up;
    up.address = "10.1.1.7";
    up.alive = up.answered = true;
    up.login = LoginState::kAccepted;
    up.alarmStatus = 0x10;
    up.title = "<img src=x onerror=alert(1)>\"Room\" & </script>";
    HostStatus down;
    down.address = "10.1.1.20";
    HostStatus noLogin = up;
    noLogin.address = "10.1.1.3";
    noLogin.login = LoginState::kNone;
    noLogin.alarmStatus = 0;
    noLogin.title = "Hall";
    return {up, down, noLogin};
}

// The poller's first pass as the server sees it: under way until Finish(), which its pipe
// tells.
struct FirstPass {
    // Atomic because the test's thread sets it while the server's thread reads it through Polling.
    std::atomic<bool> ended{false};
    // The read end goes to the server, which watches it; Finish writes to the other.
    int fds[2] = {-1, -1};
    FirstPass() { EXPECT_EQ(::pipe(fds), 0); }
    ~FirstPass() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // A copy would close the same two descriptors a second time, perhaps after they had been given
    // to something else.
    FirstPass(const FirstPass&) = delete;
    FirstPass& operator=(const FirstPass&) = delete;
    // The flag is set before the byte is written. The other way round, the server could wake,
    // still find Polling true and answer the waiting scrape with the page from before the pass.
    void Finish() {
        ended = true;
        EXPECT_EQ(::write(fds[1], "1", 1), 1);
    }
};

// Without a FirstPass there is nothing to wait for, so a null pointer counts as a pass already
// ended.
bool Polling(const FirstPass* pass) { return pass && !pass->ended; }

// The server as serve sets it up, on an ephemeral loopback port, on a thread of its own; with
// pass, its pages have nothing until that pass has ended.
class WebServer {
  public:
    // tls and pass are borrowed and used by the server's thread until Stop has joined it, so a
    // test has to declare them before its WebServer; they are then destroyed after it.
    WebServer(const WebConfig& config, const TlsServer* tls = nullptr, ServeLimits limits = {},
              const FirstPass* pass = nullptr)
        : access_(config),
          monitor_(MonitorSources{[pass]() -> std::optional<std::vector<HostStatus>> {
                                      // No value means that no pass has ended, which RoomsJson
                                      // reports as firstPassEnded false; an empty list would say
                                      // that a pass ended and found no rooms.
                                      if (Polling(pass)) return std::nullopt;
                                      return Rooms();
                                  },
                                  nullptr, nullptr, "", 5},
                   access_.picturesAllowed()) {
        std::string error;
        listen_ = ListenOn("127.0.0.1:0", error);
        EXPECT_GE(listen_, 0) << error;
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        // Port 0 above lets the kernel choose a free port, so the real one has to be read back,
        // and it comes in network byte order.
        port_ = ntohs(a.sin_port);
        EXPECT_EQ(::pipe(stop_), 0);
        MetricsPages pages{
            [pass] {
                // The two texts differ so that a scrape's body shows whether it was written before
                // or after the pass ended.
                return std::string(Polling(pass) ? "tavrin_polls_total 0\n" : "tavrin_hosts 3\n");
            },
            [pass](const std::string& t) -> std::optional<std::string> {
                // Both an unknown target and a pass still under way give no page here; the prober
                // test relies on the server asking only after the pass.
                if (t != "10.1.1.7" || Polling(pass)) return std::nullopt;
                return "tavrin_host_up{address=\"10.1.1.7\"} 1\n";
            },
            pass ? pass->fds[0] : -1,
            [this](const HttpRequest& r) -> std::optional<HttpReply> {
                // The login comes first: a refusal is returned before the monitor sees the
                // request. No value from Answer leaves the path to the server's own pages, which
                // is how /metrics and /probe are reached.
                if (auto refusal = access_.Admit(r)) return refusal;
                return monitor_.Answer(r);
            }};
        // Started last, because the thread uses the listening socket, the stop pipe and both
        // members above. pages and limits are captured by value since they end with the
        // constructor.
        thread_ = std::thread(
            [this, pages, limits, tls] { ServeMetrics(listen_, stop_[0], pages, limits, tls); });
    }
    // Destroying a std::thread that can still be joined ends the program, so a test that never
    // calls Stop is covered here.
    ~WebServer() { Stop(); }
    // Returns how long the server took to end, in milliseconds. The joinable check makes a second
    // call, such as the destructor's after a test's own, return 0 without closing the descriptors
    // again. The join comes before the closes, so the thread never works on closed descriptors.
    double Stop() {
        if (!thread_.joinable()) return 0;
        const auto start = Clock::now();
        EXPECT_EQ(::write(stop_[1], "x", 1), 1);
        thread_.join();
        const double ms = MsSince(start);
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        return ms;
    }
    int port() const { return port_; }

  private:
    // Declared before monitor_ because members are built in this order and monitor_ is given
    // access_.picturesAllowed() in the constructor.
    WebAccess access_;
    WebMonitor monitor_;
    int listen_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// One request over TLS, the server's certificate checked against ca: the whole answer, ""
// on a failed handshake.
std::string TlsExchange(int port, const std::string& request, const std::string& ca) {
    // Owning pointers with OpenSSL's own free functions, so the early returns below release what
    // was made so far.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    // Without this a client context accepts whatever certificate it is shown, and the handshake
    // would prove nothing about the one the server loaded.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(ctx.get(), ca.c_str(), nullptr) != 1) return "no ca";
    const UniqueFd fd = test::ConnectTcp("127.0.0.1", port);
    // Declared after fd, so it is freed first, while the socket is still open; SSL_set_fd does not
    // hand the descriptor's ownership to the SSL object.
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), fd.get());
    // The certificate has to be made out to this address as well, not just be signed by ca.
    SSL_set1_host(ssl.get(), "127.0.0.1");
    // Five seconds for a single receive: a server that never answers makes the test fail instead
    // of hang.
    timeval t{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    if (SSL_connect(ssl.get()) != 1) {
        // OpenSSL's error queue belongs to the thread; entries left in it could be taken for the
        // outcome of a later call on the same thread.
        ERR_clear_error();
        return "";
    }
    SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
    std::string got;
    char buf[65536];
    int n = 0;
    // Reads until the server closes, an error occurs or the receive time runs out, so the whole
    // answer is gathered however it is split into records.
    while ((n = SSL_read(ssl.get(), buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    ERR_clear_error();
    return got;
}

// An answer without a line end is returned whole, so an empty one gives "" and fails a comparison
// with a status line.
std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
// The 4 skips the blank line's own characters. An answer whose head never ended has no body.
std::string Body(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Its eight entries are counted again as the 8 in the bound on busy below; a path added here needs
// that number changed too.
const char* kPaths[] = {"/",
                        "/monitor.js",
                        "/monitor.css",
                        "/rooms.json",
                        "/metrics",
                        "/probe?target=10.1.1.7",
                        "/snapshot?target=10.1.1.7",
                        "/favicon.ico"};

TEST(WebAccess, EveryPathNeedsALoginAndMetricsStayOpenOnlyWhenAllowed) {
    // A new server for each round also brings a new check budget and an empty login cache.
    for (const bool metricsOpen : {false, true}) {
        WebConfig config;
        config.users["alice"] = Bcrypt("wonder");
        config.metricsWithoutLogin = metricsOpen;
        WebServer server(config);
        int busy = 0, wrongRefused = 0;
        for (const char* path : kPaths) {
            const std::string p = path;
            // The opening covers /metrics and /probe with its query, not the monitor's pages, its
            // data or the snapshots.
            const bool open = metricsOpen && (p == "/metrics" || p.rfind("/probe", 0) == 0);
            for (const char* credentials : {"", kWrong}) {
                const std::string got =
                    ExchangeTcp(server.port(), "GET " + p + " HTTP/1.1\r\n" + credentials + "\r\n");
                if (open) {
                    EXPECT_EQ(Status(got), "HTTP/1.1 200 OK") << p;
                    continue;
                }
                // The prefix matches both tavrin_hosts and tavrin_host_up, so neither the fleet's
                // page nor a single host's may leak into a refusal.
                EXPECT_EQ(got.find("tavrin_host"), std::string::npos) << p;
                // Wrong passwords beyond the check budget wait (429) instead.
                if (*credentials && Status(got) == "HTTP/1.1 429 Too Many Requests") {
                    ++busy;
                    continue;
                }
                // Adds one for a wrong password and nothing for a missing one, which costs no
                // check of the budget.
                wrongRefused += *credentials != 0;
                EXPECT_EQ(Status(got), "HTTP/1.1 401 Unauthorized") << p << credentials;
                EXPECT_NE(got.find("\r\nWWW-Authenticate: Basic realm=\"tavrinctl\"\r\n"),
                          std::string::npos)
                    << p;
            }
            // With the login: the page itself (no picture checks here: no snapshot kept).
            const std::string got =
                ExchangeTcp(server.port(), "GET " + p + " HTTP/1.1\r\n" + kAlice + "\r\n");
            // With a login the pictures are allowed, but this server has no source of snapshots,
            // hence 404 here and not the 403 of a server without users.
            const bool missing = p == "/favicon.ico" || p.rfind("/snapshot", 0) == 0;
            EXPECT_EQ(Status(got), missing ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") << p;
        }
        // One check of the budget goes to alice's first right login, hence the minus one. It is a
        // lower bound because a slow run spans more than a second and gets a new budget on the
        // way.
        EXPECT_GE(wrongRefused, BasicAuth::kChecksPerSecond - 1);
        // There are at most eight wrong tries in a round, one for each path, so those not refused
        // are at most the rest.
        EXPECT_LE(busy, 8 - (BasicAuth::kChecksPerSecond - 1));
        // A POST without a login learns nothing either.
        EXPECT_EQ(Status(ExchangeTcp(server.port(), "POST /metrics HTTP/1.1\r\n\r\n")),
                  metricsOpen ? "HTTP/1.1 405 Method Not Allowed" : "HTTP/1.1 401 Unauthorized");
    }
}

TEST(WebAccess, WithoutAConfigThePageIsOpenButServesNoPictures) {
    WebServer server(WebConfig{});
    EXPECT_EQ(Status(ExchangeTcp(server.port(), "GET /metrics HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 200 OK");
    const std::string page = ExchangeTcp(server.port(), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Status(page), "HTTP/1.1 200 OK");
    for (const char* header :
         {"\r\nContent-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
          "img-src 'self'; connect-src 'self';",
          "\r\nX-Content-Type-Options: nosniff\r\n",
          "\r\nContent-Type: text/html; charset=utf-8\r\n"})
        EXPECT_NE(page.find(header), std::string::npos) << header;
    // Nothing inline, nothing from elsewhere.
    const std::string html = Body(page);
    // The policy checked above makes a browser ignore inline scripts and styles, so one slipped
    // into the page would fail silently there; it is caught here instead. The search for "//"
    // finds absolute links, so the page cannot hold such a sequence in a comment either.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("style="), std::string::npos);
    EXPECT_EQ(html.find("//"), std::string::npos);
    const std::string script = Body(ExchangeTcp(server.port(), "GET /monitor.js HTTP/1.1\r\n\r\n"));
    // The script has to set titles as text: with innerHTML the first room's title would become an
    // element in the reader's page.
    EXPECT_EQ(script.find("innerHTML"), std::string::npos);
    EXPECT_NE(script.find("textContent"), std::string::npos);

    const std::string snapshot =
        ExchangeTcp(server.port(), "GET /snapshot?target=10.1.1.7 HTTP/1.1\r\n\r\n");
    // Refused for want of configured users, not for want of a picture, and the body names the key
    // to set.
    EXPECT_EQ(Status(snapshot), "HTTP/1.1 403 Forbidden");
    EXPECT_NE(Body(snapshot).find("basic_auth_users"), std::string::npos);

    // The rooms, faulty first (down, then no login), the hostile title as a JSON string.
    const auto rooms =
        nlohmann::json::parse(Body(ExchangeTcp(server.port(), "GET /rooms.json HTTP/1.1\r\n\r\n")));
    // Stops the test here, since indexing past the end of a const JSON array is undefined.
    ASSERT_EQ(rooms["rooms"].size(), 3u);
    EXPECT_EQ(rooms["rooms"][0]["address"], "10.1.1.20");
    EXPECT_EQ(rooms["rooms"][0]["up"], false);
    EXPECT_EQ(rooms["rooms"][1]["address"], "10.1.1.3");
    EXPECT_EQ(rooms["rooms"][1]["login"], "none");
    // Compared after parsing, so quotes, ampersand and tags must survive the escaping unchanged.
    EXPECT_EQ(rooms["rooms"][2]["title"], Rooms()[0].title);
    EXPECT_EQ(rooms["rooms"][2]["recording"], true);
    // Null and not false: of a room that is down nobody knows whether it records.
    EXPECT_TRUE(rooms["rooms"][0]["recording"].is_null());
    EXPECT_EQ(rooms["refreshSeconds"], 5);
    EXPECT_EQ(rooms["pictures"]["shown"], false);
    EXPECT_NE(rooms["pictures"]["note"].get<std::string>().find("log in"), std::string::npos);
}

TEST(WebMonitorJson, PictureFieldsAppearWhenThePictureChecksGiveThem) {
    // The time is passed in, so ages and links come out exact: a snapshot taken 42 seconds earlier
    // has the time 1699999958, which the link carries as at.
    constexpr std::int64_t kNow = 1700000000;
    const auto pictures = [] {
        return std::map<std::string, RoomPicture>{{"10.1.1.7", {"black", kNow - 42}},
                                                  {"10.1.1.3", {"ok", 0}}};
    };
    for (const bool allowed : {true, false}) {
        const WebMonitor monitor(MonitorSources{[] { return Rooms(); }, pictures, nullptr, "", 15},
                                 allowed);
        const auto rooms = nlohmann::json::parse(monitor.RoomsJson(kNow))["rooms"];
        // Down first, then the black picture, then the room without a login.
        EXPECT_EQ(rooms[1]["address"], "10.1.1.7");
        // The black picture moves this room up: in the test before, without picture checks, the
        // same room came last, behind the one without a login.
        EXPECT_EQ(rooms[1]["rank"], 1);
        EXPECT_EQ(rooms[1]["picture"]["state"], "black");
        EXPECT_EQ(rooms[1]["picture"]["snapshotAge"], 42);
        // Without permission the state and the age are still told; just the link to the picture is
        // left out.
        EXPECT_EQ(rooms[1]["picture"].contains("snapshot"), allowed);
        if (allowed) {
            EXPECT_EQ(rooms[1]["picture"]["snapshot"],
                      "/snapshot?target=10.1.1.7&width=320&at=1699999958");
        }
        EXPECT_FALSE(rooms[2]["picture"].contains("snapshotAge"));
        // The map has no entry for the down room, and then the whole picture key is absent, not
        // empty.
        EXPECT_FALSE(rooms[0].contains("picture"));
    }
}

TEST(WebMonitorSnapshot, TheWidthAskedReachesTheSnapshotsOrIsRefused) {
    // The source below writes to this by reference, so it has to outlive the monitor. -1 means
    // that the snapshots were not asked.
    int asked = -1;
    MonitorSources sources{[] { return Rooms(); }, nullptr,
                           [&](const std::string&, int width) -> std::optional<HttpReply> {
                               asked = width;
                               HttpReply r;
                               r.status = "200 OK";
                               r.type = "image/jpeg";
                               return r;
                           },
                           "", 15};
    const WebMonitor monitor(std::move(sources), true);
    // Both limits are inclusive: 16 and 8192 pass, 15 and 8193 do not. A leading zero does not
    // make the number octal, so 0320 arrives as 320 and not as 208. An empty width is refused,
    // while a missing one is passed on as 0.
    const struct {
        const char* query;
        int width;  // reaching the snapshots; -1: refused with 400
    } cases[] = {
        {"target=10.1.1.7", 0},  // the one kept
        {"target=10.1.1.7&width=160", 160},
        {"target=10.1.1.7&width=16", 16},
        {"target=10.1.1.7&width=8192", 8192},  // wider than kept: the snapshots' to answer
        {"width=0320&target=10.1.1.7", 320},
        {"target=10.1.1.7&width=15", -1},
        {"target=10.1.1.7&width=8193", -1},
        {"target=10.1.1.7&width=9999", -1},
        {"target=10.1.1.7&width=99999", -1},
        {"target=10.1.1.7&width=abc", -1},
        {"target=10.1.1.7&width=-160", -1},
        {"target=10.1.1.7&width=", -1},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a refused width that still reached the snapshots shows up as
        // something other than -1.
        asked = -1;
        // Asks the monitor directly, with no server and no login check in between.
        const auto reply = monitor.Answer({"GET", "/snapshot", c.query, ""});
        ASSERT_TRUE(reply) << c.query;
        EXPECT_EQ(asked, c.width) << c.query;
        if (c.width < 0) {
            EXPECT_EQ(reply->status, "400 Bad Request") << c.query;
            EXPECT_EQ(reply->body, "width wants a number from 16 to 8192\n") << c.query;
        } else {
            EXPECT_EQ(reply->status, "200 OK") << c.query;
        }
    }
}

// A self-signed certificate for 127.0.0.1, made with the openssl program.
struct Certificate {
    // The files last as long as this object, and TlsExchange reads the certificate again for each
    // request, so it has to stay alive for the whole test.
    test::ScratchDir dir{"webtls"};
    bool made = false;
    // -nodes leaves the key without a pass phrase, which the server could not type in. made is
    // true only if the shell found openssl and it ended with 0.
    Certificate() {
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            dir.file("server.key") + "' -out '" + dir.file("server.crt") + "' 2>/dev/null";
        made = std::system(command.c_str()) == 0;
    }
};

TEST(WebAccessTls, AnswersOverTlsAndStalledHandshakesAreClosedInTime) {
    Certificate cert;
    ASSERT_TRUE(cert.made) << "openssl req failed";
    WebConfig config;
    // The file names are relative and are looked up in the scratch directory given as the base.
    ASSERT_EQ(ParseWebConfig("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                             "basic_auth_users:\n  alice: " +
                                 Bcrypt("wonder") + "\n",
                             cert.dir.str(), config),
              "");
    std::string error;
    const auto tls = TlsServer::Load(config, error);
    ASSERT_TRUE(tls) << error;
    ServeLimits limits;
    // Sets the scale of the times below: a scrape must stay under half of it, and the stalled
    // clients are looked at half a second after it.
    limits.headDeadlineMs = 1000;
    WebServer server(config, tls.get(), limits);
    // A self-signed certificate is its own issuer, so the client can use the same file as its ca.
    const std::string ca = cert.dir.file("server.crt");

    EXPECT_EQ(Status(TlsExchange(server.port(), "GET / HTTP/1.1\r\n\r\n", ca)),
              "HTTP/1.1 401 Unauthorized");
    const std::string page = TlsExchange(
        server.port(), std::string("GET /rooms.json HTTP/1.1\r\n") + kAlice + "\r\n", ca);
    EXPECT_EQ(Status(page), "HTTP/1.1 200 OK");
    EXPECT_NE(Body(page).find("\"10.1.1.20\""), std::string::npos);
    // Plain HTTP to the TLS port gets no page.
    EXPECT_EQ(ExchangeTcp(server.port(), std::string("GET /metrics HTTP/1.1\r\n") + kAlice + "\r\n")
                  .find("tavrin_hosts"),
              std::string::npos);

    // Stalled clients: silent ones, and ones that send half a ClientHello and wait.
    std::vector<UniqueFd> stalled;
    // Ten clients stay silent and ten, those with an odd i, send a few bytes, so both ways of
    // stalling are met.
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(test::ConnectTcp("127.0.0.1", server.port()));
        if (i % 2) ::send(stalled.back().get(), "\x16\x03\x01\x02\x00\x01", 6, MSG_NOSIGNAL);
    }
    // Beside them a scraper over TLS gets its answers in its usual time.
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        const auto t = Clock::now();
        EXPECT_EQ(
            Status(TlsExchange(server.port(),
                               std::string("GET /metrics HTTP/1.1\r\n") + kAlice + "\r\n", ca)),
            "HTTP/1.1 200 OK");
        // A server that waited for one stalled client before serving the next would take about the
        // head's 1000 ms and fail here.
        EXPECT_LT(MsSince(t), 500);
    }
    // Past the head's time every stalled one was closed by the server.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<int>(std::max(0.0, 1500 - MsSince(start)))));
    int closed = 0;
    for (const UniqueFd& fd : stalled) {
        char buf[4096];
        ssize_t n = 0;
        // Reads away what the server sent before closing, so that the last n tells the
        // connection's state. Without waiting, a connection still open gives an error such as
        // EAGAIN and is not counted.
        for (int k = 0; k < 10 && (n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0; ++k) {
        }
        // A server that closes while bytes of the client are still unread causes a reset instead
        // of an orderly end; both count as closed.
        closed += n == 0 || (n < 0 && errno == ECONNRESET);
    }
    EXPECT_EQ(closed, 20);
    // And the stop does not wait for a handshake under way.
    const UniqueFd late = test::ConnectTcp("127.0.0.1", server.port());
    ::send(late.get(), "\x16\x03\x01", 3, MSG_NOSIGNAL);
    // Gives the server time to accept the connection, so the handshake really is under way when it
    // is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(server.Stop(), 1000);
}

// Before the first pass has ended, over HTTP and over TLS: a request without a login gets its
// 401 at once, the monitor's data says no pass has ended, and a scrape with the login waits
// for the pass and gets its hosts.
TEST(WebAccessTls, AScrapeBeforeTheFirstPassWaitsForItAfterItsLogin) {
    Certificate cert;
    ASSERT_TRUE(cert.made) << "openssl req failed";
    for (const bool overTls : {false, true}) {
        SCOPED_TRACE(overTls ? "TLS" : "plain");
        WebConfig config;
        const std::string tlsPart =
            overTls ? "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n" : "";
        ASSERT_EQ(ParseWebConfig(tlsPart + "basic_auth_users:\n  alice: " + Bcrypt("wonder") + "\n",
                                 cert.dir.str(), config),
                  "");
        std::string error;
        const auto tls = overTls ? TlsServer::Load(config, error) : nullptr;
        // Over plain HTTP a null tls is right; over TLS it means that loading failed.
        ASSERT_EQ(overTls, tls != nullptr) << error;
        // Declared before the server, so its pipe stays open until the server's thread, which
        // watches it, has been joined.
        FirstPass pass;
        WebServer server(config, tls.get(), ServeLimits{}, &pass);
        const std::string ca = cert.dir.file("server.crt");
        const auto ask = [&](const std::string& request) {
            return overTls ? TlsExchange(server.port(), request, ca)
                           : ExchangeTcp(server.port(), request);
        };
        const std::string timeOut = "X-Prometheus-Scrape-Timeout-Seconds: 5\r\n";
        const std::string scrape = timeOut + kAlice;

        auto t = Clock::now();
        // Carries the scrape's time-out but no login, to show that the time-out alone does not
        // make the server hold a request.
        const std::string refused = ask("GET /metrics HTTP/1.1\r\n" + timeOut + "\r\n");
        EXPECT_EQ(Status(refused), "HTTP/1.1 401 Unauthorized");
        EXPECT_LT(MsSince(t), 1000);
        const auto none = nlohmann::json::parse(
            Body(ask(std::string("GET /rooms.json HTTP/1.1\r\n") + kAlice + "\r\n")));
        // The monitor's data is not held back like a scrape: it answers at once with an empty
        // list.
        EXPECT_EQ(none["firstPassEnded"], false);
        EXPECT_TRUE(none["rooms"].empty());

        std::string metrics, probe;
        double metricsMs = 0, probeMs = 0;
        const auto start = Clock::now();
        // The requests block until they are answered, so each has a thread of its own. Each writes
        // only its own results, and they are read after the joins.
        std::thread scraper([&] {
            metrics = ask("GET /metrics HTTP/1.1\r\n" + scrape + "\r\n");
            metricsMs = MsSince(start);
        });
        std::thread prober([&] {
            // HEAD is held like GET; only its status is checked, as it brings no body.
            probe = ask("HEAD /probe?target=10.1.1.7 HTTP/1.1\r\n" + scrape + "\r\n");
            probeMs = MsSince(start);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // While they wait, one without the login is still refused at once.
        t = Clock::now();
        EXPECT_EQ(Status(ask("GET /probe?target=10.1.1.7 HTTP/1.1\r\n\r\n")),
                  "HTTP/1.1 401 Unauthorized");
        EXPECT_LT(MsSince(t), 1000);
        // Together with the 200 ms before it, the pass ends some 500 ms after start; the lower
        // bound of 450 leaves a little room.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pass.Finish();
        scraper.join();
        prober.join();
        EXPECT_EQ(Status(metrics), "HTTP/1.1 200 OK");
        EXPECT_EQ(Body(metrics), "tavrin_hosts 3\n");
        EXPECT_EQ(Status(probe), "HTTP/1.1 200 OK");
        for (const double ms : {metricsMs, probeMs}) {
            EXPECT_GE(ms, 450);   // held until the pass ended
            EXPECT_LT(ms, 3000);  // not until the scrape's time-out
        }
        const auto rooms = nlohmann::json::parse(
            Body(ask(std::string("GET /rooms.json HTTP/1.1\r\n") + kAlice + "\r\n")));
        EXPECT_EQ(rooms["firstPassEnded"], true);
        EXPECT_EQ(rooms["rooms"].size(), 3u);
    }
}

TEST(WebAccessTls, ACertificateThatCannotBeUsedIsRefused) {
    Certificate cert;
    ASSERT_TRUE(cert.made);
    WebConfig config;
    config.certFile = cert.dir.file("server.crt");
    // The certificate is good and just the key's file does not exist; the error has to name that
    // file so that the user knows which of the two to mend.
    config.keyFile = cert.dir.file("missing.key");
    std::string error;
    EXPECT_FALSE(TlsServer::Load(config, error));
    EXPECT_NE(error.find("missing.key"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavrin::ctl
