// The protocol library against the simulated host on loopback: the exact request on the
// wire (read back from the host's log), the reply forms under each fault mode, state
// changes, the move to a new address, and the UDP port.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/http_get.h"
#include "protocol/request_forms.h"
#include "protocol/udp_command.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"
#include "tests/support/hostsim_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A minimal reader for the host's JSON lines: objects, arrays, strings, integers. Strings
// hold bytes (the log writes each byte as the code point of its value).
struct Json {
    // Each accessor below expects one alternative. Asking for another, such as num() on a string,
    // throws std::bad_variant_access, which gtest reports as a failure of the running test.
    std::variant<std::string, long long, std::vector<Json>, std::map<std::string, Json>> v;
    const std::string& str() const { return std::get<std::string>(v); }
    long long num() const { return std::get<long long>(v); }
    const std::vector<Json>& arr() const { return std::get<std::vector<Json>>(v); }
    const std::map<std::string, Json>& obj() const {
        return std::get<std::map<std::string, Json>>(v);
    }
    bool has(const std::string& key) const { return obj().count(key) != 0; }
    // Uses at(), so a missing key throws std::out_of_range rather than adding an empty entry as
    // the map's own operator[] would. Tests call has() first where a key may be absent.
    const Json& operator[](const std::string& key) const { return obj().at(key); }
};

// Recursive descent over one cursor, i_: Value() picks the form from the first character, and each
// parsing method leaves i_ just past what it consumed. The reader only borrows the text, so the
// string behind it must outlive the reader. Malformed input is reported by exceptions, not by a
// return value.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : t_(text) {}
    // Reads one value and everything nested in it. Text after the value is left unread and is not
    // an error. If a key is repeated within one object, the last value wins.
    Json Value() {
        Skip();
        if (Peek() == '{') {
            ++i_;
            std::map<std::string, Json> m;
            for (Skip(); Peek() != '}'; Skip()) {
                std::string key = String();
                Skip();
                Expect(':');
                m[key] = Value();
                Skip();
                // The comma is skipped if present but not demanded, so this accepts slightly more
                // than strict JSON, a trailing comma for example. The checks are about the log's
                // content, not its punctuation.
                if (Peek() == ',') ++i_;
                Skip();
            }
            ++i_;
            return Json{m};
        }
        if (Peek() == '[') {
            ++i_;
            std::vector<Json> a;
            for (Skip(); Peek() != ']'; Skip()) {
                a.push_back(Value());
                Skip();
                if (Peek() == ',') ++i_;
                Skip();
            }
            ++i_;
            return Json{a};
        }
        if (Peek() == '"') return Json{String()};
        std::size_t used = 0;
        // stoll stops at the first character that is not part of the number, and used says how
        // many it took. With "80,..." left to read, n is 80, used is 2 and the cursor lands on the
        // comma. Words such as true or null throw std::invalid_argument here.
        const long long n = std::stoll(std::string(t_.substr(i_)), &used);
        i_ += used;
        return Json{n};
    }

  private:
    // Throws at the end of the text, which is what ends the loops in Value() and String() when a
    // line is cut short.
    char Peek() const {
        if (i_ >= t_.size()) throw std::runtime_error("json: unexpected end");
        return t_[i_];
    }
    // Unlike Peek(), this may reach the end of the text quietly, so spaces after the last value do
    // no harm.
    void Skip() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n')) ++i_;
    }
    void Expect(char c) {
        if (Peek() != c) throw std::runtime_error(std::string("json: expected ") + c);
        ++i_;
    }
    // Expects the cursor on the opening quote and leaves it after the closing one. After a
    // backslash, any character except u stands for itself, which covers an escaped quote and an
    // escaped backslash.
    std::string String() {
        Expect('"');
        std::string out;
        while (Peek() != '"') {
            char c = t_[i_++];
            if (c == '\\') {
                c = t_[i_++];
                if (c == 'u') {
                    const int code = std::stoi(std::string(t_.substr(i_, 4)), nullptr, 16);
                    if (code > 255) throw std::runtime_error("json: not a byte");
                    i_ += 4;
                    c = static_cast<char>(code);
                }
            }
            out += c;
        }
        ++i_;
        return out;
    }
    std::string_view t_;
    std::size_t i_ = 0;
};

// A loopback address of its own for each test process (and a second one for moves), so
// tests run in parallel on the same ports.
std::string LoopbackAddress(int which) {
    const long pid = static_cast<long>(getpid());
    return "127." + std::to_string(64 + which * 64 + (pid / 64516) % 64) + "." +
           std::to_string(1 + (pid / 254) % 254) + "." + std::to_string(1 + pid % 254);
}

// Owns one simulated host for the length of a test: the constructor starts it, the destructor
// stops it and checks how it ended. The queries in between work on the ports learned at the start
// and on the log file the host writes.
class HostProcess {
  public:
    // A constructor cannot end a test with ASSERT, so a failed start just leaves the ports at 0.
    // Each test therefore asserts ready() before it uses the host.
    explicit HostProcess(std::vector<std::string> extra, int which = 0, bool rtsp = false)
        : address_(LoopbackAddress(which)) {
        test::HostsimRun run;
        run.binary = TAVRIN_HOSTSIM_PATH;
        run.address = address_;
        run.rtsp = rtsp;
        // The RTSP port is not fixed here; the one in use is read back from the process after the
        // start, so tests must go through rtspPort().
        run.rtspPort = 0;
        run.logFile = dir_.file("log");
        run.readyFile = dir_.file("ready");
        run.extra = std::move(extra);
        if (process_.start(run)) {
            httpPort_ = process_.httpPort();
            udpPort_ = static_cast<std::uint16_t>(process_.udpPort());
            rtspPort_ = process_.rtspPort();
        }
    }
    ~HostProcess() {
        // The check runs in the destructor, so each test that starts a host also fails if that
        // host crashed or exited with an error, even when its own expectations held. Nothing is
        // stopped if no process was started.
        if (process_.pid() > 0) {
            // Ends cleanly on SIGTERM (under the sanitizers also without leaks).
            const int status = process_.stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "host exit status " << status;
        }
    }
    // Covers HTTP and UDP only. A test that asked for RTSP learns of a missing RTSP port from its
    // first connection.
    bool ready() const { return httpPort_ > 0 && udpPort_ > 0; }
    pid_t pid() const { return process_.pid(); }
    const std::string& address() const { return address_; }
    int httpPort() const { return httpPort_; }
    int rtspPort() const { return rtspPort_; }
    UdpEndpoint udp() const { return UdpEndpoint{address_, udpPort_}; }
    // The address is the one the host started on. After a move the caller has to replace
    // hostAddress itself, as the Move test does.
    DeviceCredentials login(std::string user = "admin", std::string password = "123456") const {
        return DeviceCredentials{std::move(user), std::move(password), address_};
    }

    // Every log line with this key, e.g. "proto" (requests) or "event".
    std::vector<Json> Log(const std::string& key, const std::string& value) const {
        // Reads the file from its beginning on each call, so a test can poll it for a line that
        // has yet to appear. Lines come back in the order written, and a missing file gives an
        // empty list.
        std::vector<Json> lines;
        std::ifstream in(dir_.file("log"));
        for (std::string line; std::getline(in, line);) {
            Json j = JsonReader(line).Value();
            // Lines without the key are passed over, but where the key exists its value must be a
            // string: str() throws on a number.
            if (j.has(key) && j[key].str() == value) lines.push_back(std::move(j));
        }
        return lines;
    }

  private:
    std::string address_;
    // Declared before process_, so it is destroyed after it: the directory with the log and ready
    // files outlives the process object that uses them.
    test::ScratchDir dir_{"hostsim"};
    test::HostsimProcess process_;
    int httpPort_ = 0;
    int rtspPort_ = 0;
    std::uint16_t udpPort_ = 0;
};

// Headers are logged as an array of [name, value] pairs, so repeated ones survive. Returning all
// the values lets a test demand exactly one: comparing with a one-element vector fails on a
// missing header as well as on a doubled one.
std::vector<std::string> HeaderValues(const Json& request, const char* name) {
    std::vector<std::string> values;
    for (const Json& pair : request["headers"].arr())
        if (strcasecmp(pair.arr()[0].str().c_str(), name) == 0)
            values.push_back(pair.arr()[1].str());
    return values;
}

// --- the request on the wire ---

struct WireCase {
    // Becomes the last part of the test's name, as in Table/Wire.RequestAsSent/query, so it must
    // be unique in its table and hold only letters, digits and underscores.
    const char* label;
    std::string user, password;
    int form;  // 0 QueryParam, 1 SetParamWithReply, 2 SendCommand
    std::string text;
    std::string requestLine;
};

// gtest finds this overload through the parameter's namespace and prints the label in failure
// messages. Without it the struct would be shown as raw bytes. The other parameter types below
// have one for the same reason.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.label; }

class Wire : public ::testing::TestWithParam<WireCase> {};

// The host is started with the same user and password that the client sends, so the host can do
// the comparison itself and the log need not show the login.
TEST_P(Wire, RequestAsSent) {
    const WireCase& c = GetParam();
    HostProcess host({"--user", c.user, "--password", c.password});
    ASSERT_TRUE(host.ready());
    const DeviceCredentials login = host.login(c.user, c.password);
    std::string out;
    const int result = c.form == 0   ? QueryParam(login, c.text, out, host.httpPort())
                       : c.form == 1 ? SetParamWithReply(login, c.text, out, host.httpPort())
                                     : SendCommand(login, c.text, host.httpPort());
    // The forms differ in their success value: SendCommand returns 1, the other two return 0.
    EXPECT_EQ(result, c.form == 2 ? 1 : 0);

    const auto requests = host.Log("proto", "http");
    // Exactly one logged request also shows that the client neither retried nor first tried
    // without a login.
    ASSERT_EQ(requests.size(), 1u);
    const Json& r = requests[0];
    EXPECT_EQ(r["request_line"].str(), c.requestLine);
    // The expected Host value is the bare address without a port, although the request goes to
    // host.httpPort().
    EXPECT_EQ(HeaderValues(r, "Host"), std::vector<std::string>{host.address()});
    EXPECT_EQ(HeaderValues(r, "User-Agent"), std::vector<std::string>{kHttpUserAgent});
    // The host keeps only the shape of the Authorization header; "match" means it equals
    // "Basic " + Base64(user:password) byte for byte.
    const auto auth = HeaderValues(r, "Authorization");
    ASSERT_EQ(auth.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The byte
    // count that follows in the log varies with the login and is left open here.
    EXPECT_EQ(auth[0].rfind("Basic <redacted", 0), 0u);
    EXPECT_EQ(r["auth"].str(), "match");
    EXPECT_EQ(r["auth_user"].str(), c.user);
}

// Form 0 puts "paratest=" before its text; forms 1 and 2 send the text as it is. The password "p:w
// d" holds a colon because Basic authentication splits at the first one only. In long_login the 81
// bytes of user, colon and password make 108 Base64 characters, past the 76 at which MIME encoders
// break lines; a break would split the header.
INSTANTIATE_TEST_SUITE_P(
    Table, Wire,
    ::testing::Values(
        WireCase{"query", "admin", "123456", 0, "title", "GET /vb.htm?paratest=title HTTP/1.1"},
        WireCase{"status", "admin", "123456", 1, "getalarmstatus",
                 "GET /vb.htm?getalarmstatus HTTP/1.1"},
        WireCase{"layout", "admin", "123456", 2, "display_mode=2&channel_id=0",
                 "GET /vb.htm?display_mode=2&channel_id=0 HTTP/1.1"},
        // The title goes as the caller percent-encoded it; GBK user names go as bytes.
        WireCase{"encoded_title", "admin", "123456", 2, "title=%C2%BC%20A",
                 "GET /vb.htm?title=%C2%BC%20A HTTP/1.1"},
        WireCase{"gbk_user", "\xB9\xDC\xC0\xED", "p:w d", 1, "getalarmstatus",
                 "GET /vb.htm?getalarmstatus HTTP/1.1"},
        WireCase{"long_login", std::string(40, 'u'), std::string(40, 'p'), 0, "usbinsert",
                 "GET /vb.htm?paratest=usbinsert HTTP/1.1"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- reply forms under the fault modes ---

struct FormsCase {
    const char* label;
    std::vector<std::string> args;
    std::string password;
    // Expected return values, one for each form, because the three report the same reply with
    // different numbers.
    int query, set, command;  // QueryParam, SetParamWithReply, SendCommand
};

void PrintTo(const FormsCase& c, std::ostream* os) { *os << c.label; }

class Forms : public ::testing::TestWithParam<FormsCase> {};

// All three forms are sent in turn to one host, so a fault mode has to hold for repeated requests
// and not just for the first.
TEST_P(Forms, ResultCodes) {
    const FormsCase& c = GetParam();
    HostProcess host(c.args);
    ASSERT_TRUE(host.ready());
    const DeviceCredentials login = host.login("admin", c.password);
    std::string value = "untouched", tail = "untouched";
    EXPECT_EQ(QueryParam(login, "getalarmstatus", value, host.httpPort()), c.query);
    EXPECT_EQ(SetParamWithReply(login, "getalarmstatus", tail, host.httpPort()), c.set);
    EXPECT_EQ(SendCommand(login, "start_rc=1", host.httpPort()), c.command);
    // The output text is checked only on success. For a reply line "OK getalarmstatus=0" the
    // caller receives what follows the equals sign, line end included.
    if (c.query == 0) {
        EXPECT_EQ(value, "0\r\n");
    }
    if (c.set == 0) {
        EXPECT_EQ(tail, "0\r\n");
    }
}

// A refused login and a reply without OK look alike to the caller: -1, 1 and 0 for the three
// forms. An HTML reply gives -1 in all of them. The delayed and split cases expect the same
// results as plain, since timing and packet borders must not change the outcome.
INSTANTIATE_TEST_SUITE_P(
    Table, Forms,
    ::testing::Values(FormsCase{"plain", {}, "123456", 0, 0, 1},
                      FormsCase{"wrong_password", {}, "12345", -1, 1, 0},
                      FormsCase{"refuse_login", {"--refuse-login"}, "123456", -1, 1, 0},
                      FormsCase{"no_ok", {"--no-ok"}, "123456", -1, 1, 0},
                      FormsCase{"html_reply", {"--html-reply"}, "123456", -1, -1, -1},
                      FormsCase{"delayed", {"--http-delay-ms", "300"}, "123456", 0, 0, 1},
                      FormsCase{"split", {"--split-reply"}, "123456", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.label); });

struct RawReply {
    std::string text;
    // Number of recv calls that returned data, which shows whether the reply arrived in pieces.
    int reads = 0;
};

// One GET over a plain socket, read to the end; halfClose shuts our side after the request.
RawReply RawExchange(const HostProcess& host, const std::string& path, bool halfClose) {
    // Bypasses the library's HTTP client so that a test can see how the bytes arrive. If
    // connecting or sending fails, the result is empty text with 0 reads, and the caller's
    // expectations fail on that.
    RawReply reply;
    const UniqueFd fd = test::ConnectTcp(host.address(), host.httpPort(), 10000);
    const std::string request =
        "GET " + path + " HTTP/1.1\r\n" + MakeBasicAuthHeader("admin", "123456") + "\r\n";
    if (fd.valid() &&
        send(fd.get(), request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        // Only the sending direction is closed. The host sees the end of the client's input while
        // the reply can still be received.
        if (halfClose) shutdown(fd.get(), SHUT_WR);
        char buffer[4096];
        // Runs until the host closes the connection, since no Content-Length is looked at. The
        // limit of 100 reads keeps an endless reply from hanging the test.
        for (ssize_t n; reply.reads < 100 && (n = recv(fd.get(), buffer, sizeof buffer, 0)) > 0;
             ++reply.reads)
            reply.text.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

TEST(Replies, SplitReplyIsReadWhole) {
    // A long value gives the split something to cut through, so a client that stopped after its
    // first read would return a shortened title.
    const std::string title(300, 'T');
    HostProcess host({"--split-reply", "--title", title});
    ASSERT_TRUE(host.ready());
    std::string value;
    ASSERT_EQ(QueryParam(host.login(), "title", value, host.httpPort()), 0);
    EXPECT_EQ(value, title + "\r\n");

    // On the wire the reply really comes in pieces: a plain socket reads it in more than one.
    const RawReply raw = RawExchange(host, "/vb.htm?paratest=title", false);
    // At least two, not an exact count, because TCP may join pieces that were written separately.
    EXPECT_GE(raw.reads, 2);
    EXPECT_TRUE(raw.text.ends_with("\r\n\r\nOK title=" + title + "\r\n")) << raw.text;
}

TEST(Replies, AnsweredAfterTheClientHalfCloses) {
    // The delay leaves time for the client's half-close to arrive before the answer goes out,
    // which is the order this test is about.
    HostProcess host({"--http-delay-ms", "100"});
    ASSERT_TRUE(host.ready());
    const RawReply raw = RawExchange(host, "/vb.htm?getalarmstatus", true);
    EXPECT_TRUE(raw.text.ends_with("\r\n\r\nOK getalarmstatus=0\r\n")) << raw.text;
}

TEST(Log, NoAuthorizationValueIsWritten) {
    HostProcess host({});
    ASSERT_TRUE(host.ready());
    // Three shapes of the header: no scheme, Basic with a login the host does not accept, and the
    // right login. The order matches the logged array below, index by index.
    const std::string secrets[] = {"Authorization: s3cret\r\n", "Authorization: Basic czNjcmV0\r\n",
                                   MakeBasicAuthHeader("admin", "123456")};
    // The results are ignored on purpose: only what the host writes to its log counts here.
    for (const std::string& header : secrets)
        HttpGet(host.address(), "/vb.htm?x", header, host.httpPort());
    const auto requests = host.Log("proto", "http");
    ASSERT_EQ(requests.size(), 3u);
    // The count covers the whole header value, scheme included. "s3cret" is 6 bytes. "Basic " plus
    // 8 characters is 14. "admin:123456" is 12 bytes, so 16 Base64 characters, and with "Basic "
    // that makes 22.
    const std::string logged[] = {"<redacted 6 bytes>", "Basic <redacted 14 bytes>",
                                  "Basic <redacted 22 bytes>"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(HeaderValues(requests[i], "Authorization"), std::vector<std::string>{logged[i]});
        EXPECT_EQ(requests[i]["auth_user"].str(), i == 2 ? "admin" : "");  // "s3cret" has no colon
    }
}

TEST(Replies, SilentHostFailsAfterTheTimeout) {
    HostProcess host({"--http-silent"});
    ASSERT_TRUE(host.ready());
    std::string value;
    EXPECT_EQ(QueryParam(host.login(), "getalarmstatus", value, host.httpPort()), -1);
    // The request did arrive, and only once: the failure comes from waiting for the answer, not
    // from connecting, and the client did not ask again.
    EXPECT_EQ(host.Log("proto", "http").size(), 1u);
}

// --- web pages ---

struct PageReply {
    // Stays 0 when the transfer itself fails, which no table row expects, so a failed transfer
    // cannot pass for an HTTP answer.
    long status = 0;
    std::string contentType, authenticate, body;
};

// A browser-like GET (the request forms refuse HTML bodies by design).
PageReply FetchPage(const HostProcess& host, const std::string& path, bool withLogin) {
    PageReply reply;
    CURL* curl = curl_easy_init();
    const std::string url =
        "http://" + host.address() + ":" + std::to_string(host.httpPort()) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An empty string turns proxies off, including one named in the environment such as
    // http_proxy, which would otherwise receive the loopback request.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (withLogin) curl_easy_setopt(curl, CURLOPT_USERPWD, "admin:123456");
    // The unary plus turns the lambda into a plain function pointer; curl_easy_setopt is variadic
    // and would otherwise be passed the closure object. libcurl treats a return value other than
    // the number of bytes delivered as an error and aborts the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, n);
            return n;
        });
    // The two callbacks receive different objects: the body callback a std::string, the header
    // callback below the whole PageReply. Each cast has to match the pointer set here, as the
    // compiler cannot check it through void*.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* out) {
            const std::string line(data, n);
            // libcurl calls this once for each header line, line end included. 18 is the length of
            // "WWW-Authenticate: ", so the value runs from there up to the carriage return. The
            // data is not null-terminated, hence the copy into line first.
            if (strncasecmp(line.c_str(), "WWW-Authenticate: ", 18) == 0)
                static_cast<PageReply*>(out)->authenticate = line.substr(18, line.find('\r') - 18);
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // A 401 or 404 still counts as CURLE_OK, because libcurl fails on HTTP errors only when asked
    // to, so the status of a refused page is recorded too.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        // The string belongs to the curl handle and is null when the reply had no Content-Type. It
        // has to be copied before curl_easy_cleanup releases it.
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type) reply.contentType = type;
    }
    curl_easy_cleanup(curl);
    return reply;
}

struct PageCase {
    const char* label;
    std::vector<std::string> args;
    std::string path;
    bool withLogin;
    long status;
    std::string heading;  // empty: not a page
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.label; }

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, ServedBehindTheLogin) {
    const PageCase& c = GetParam();
    HostProcess host(c.args);
    ASSERT_TRUE(host.ready());
    const PageReply reply = FetchPage(host, c.path, c.withLogin);
    EXPECT_EQ(reply.status, c.status);
    // A browser asks for a login only when a 401 carries this challenge, so the status alone would
    // not be enough.
    if (c.status == 401) {
        EXPECT_EQ(reply.authenticate, "Basic realm=\"Tavrin\"");
    }
    if (!c.heading.empty()) {
        EXPECT_EQ(reply.contentType, "text/html; charset=UTF-8");
        EXPECT_NE(reply.body.find("<h1 id=\"heading\">" + c.heading + "</h1>"), std::string::npos)
            << reply.body;
    }
}

// The rows with --pages-open show the limit of that option: a page is then served without a login,
// but /vb.htm still answers 401. The add_course row carries a query to show that the path alone
// selects the page.
INSTANTIATE_TEST_SUITE_P(
    Table, Pages,
    ::testing::Values(
        PageCase{"start", {}, "/", true, 200, "Tavrin录播主机"},
        PageCase{"schedule", {}, "/showclass.cgi", true, 200, "课程表"},
        PageCase{"add_course", {}, "/addclass.cgi?name=x", true, 200, "添加课程"},
        PageCase{"usb", {}, "/usbget.htm", true, 200, "U盘存储"},
        PageCase{"hdd", {}, "/hddget.htm", true, 200, "硬盘存储"},
        PageCase{"no_login", {}, "/usbget.htm", false, 401, ""},
        PageCase{"refused_login", {"--refuse-login"}, "/showclass.cgi", true, 401, ""},
        PageCase{"pages_open", {"--pages-open"}, "/hddget.htm", false, 200, "硬盘存储"},
        PageCase{
            "vb_needs_login_when_open", {"--pages-open"}, "/vb.htm?getalarmstatus", false, 401, ""},
        PageCase{"unknown", {}, "/nosuch.htm", true, 404, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// --- state ---

TEST(State, AssignmentsChangeWhatIsAnswered) {
    // Both starting values are set explicitly because the steps below build on them.
    HostProcess host({"--usbinsert", "0", "--alarmstatus", "1"});
    ASSERT_TRUE(host.ready());
    const auto login = host.login();
    const int port = host.httpPort();
    const struct {
        const char* assignments;
        const char* name;
        const char* value;
    } steps[] = {
        {"start_rc=1", "getalarmstatus", "17\r\n"},
        {"start_rc=0", "getalarmstatus", "1\r\n"},
        {"usbunmount=8", "usbinsert", "3\r\n"},
        // Bytes above 0x7F travel raw; only what clients encode is decoded.
        {"title=\xE5\xBD\x95\xE6\x92\xAD%26%3D", "title", "\xE5\xBD\x95\xE6\x92\xAD&=\r\n"},
        {"title=%E5%BD%95", "title", "%E5%BD%95\r\n"},
    };
    // The steps share one host and depend on their order. The alarm status starts at 1, start_rc=1
    // raises it by 16 to 17, and start_rc=0 brings it back to 1, so the starting part is kept. In
    // the titles, %26 and %3D come back as & and =, while %E5%BD%95 comes back unchanged.
    for (const auto& step : steps) {
        ASSERT_EQ(SendCommand(login, step.assignments, port), 1) << step.assignments;
        std::string value;
        ASSERT_EQ(QueryParam(login, step.name, value, port), 0);
        EXPECT_EQ(value, step.value) << step.assignments;
    }
}

struct MoveCase {
    const char* label;
    std::vector<std::string> args;
    int atNewAddress;  // SetParamWithReply "getalarmstatus" there
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }

class Move : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Move, NetworkAssignmentMovesTheHost) {
    HostProcess host(GetParam().args);
    ASSERT_TRUE(host.ready());
    // Built from the same pid as the host's own address but in the next block of 64, so the new
    // address is as much this process's own as the old one and parallel tests do not collide.
    const std::string to = LoopbackAddress(1);
    const std::string assignment =
        "netip=" + to +
        "&netmask=255.0.0.0&gateway=127.0.0.1&dnsip=127.0.0.1&httpport=80&title=TVR";
    // The answer to the move itself must still arrive over the old address. The assignment names
    // httpport=80, yet the requests after it go to host.httpPort(): the address changes, the port
    // does not.
    ASSERT_EQ(SendCommand(host.login(), assignment, host.httpPort()), 1);
    DeviceCredentials moved = host.login();
    moved.hostAddress = to;
    std::string tail;
    EXPECT_EQ(SetParamWithReply(moved, "getalarmstatus", tail, host.httpPort()),
              GetParam().atNewAddress);
    // The old address answers no more once the host is gone from it.
    for (int round = 0; round < 100 && host.Log("event", "move").empty(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above waits up to 2 s (100 rounds of 20 ms) for the move to be logged. Asking
    // sooner could still reach the old listener and make this check depend on timing.
    EXPECT_EQ(SetParamWithReply(host.login(), "getalarmstatus", tail, host.httpPort()), -1);
    // Expected in both cases: with --no-return the host also logs the move, although it does not
    // answer at the new address.
    const auto moves = host.Log("event", "move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["detail"].str(), host.address() + " -> " + to);
}

INSTANTIATE_TEST_SUITE_P(Table, Move,
                         ::testing::Values(MoveCase{"answers_there", {}, 0},
                                           MoveCase{"no_return", {"--no-return"}, -1}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- UDP ---

struct UdpCase {
    const char* label;
    std::vector<std::string> args;
    std::string word;
    bool otherAddress;  // the command names another host
    int result;
    // The text handed to the callback, on success or on failure; the test requires exactly one
    // call.
    std::string shown;
};

void PrintTo(const UdpCase& c, std::ostream* os) { *os << c.label; }

class UdpCommand : public ::testing::TestWithParam<UdpCase> {};

TEST_P(UdpCommand, Outcome) {
    const UdpCase& c = GetParam();
    HostProcess host(c.args);
    ASSERT_TRUE(host.ready());
    std::vector<std::string> shown;
    // Only the address written inside the command changes. The datagram still goes to host.udp(),
    // so this host receives a command meant for another one and must leave it unanswered.
    const std::string named = c.otherAddress ? "127.0.0.254" : host.address();
    EXPECT_EQ(SendUdpCommand(
                  named, c.word, "confirmed", [&](const std::string& t) { shown.push_back(t); },
                  host.udp()),
              c.result);
    EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    const auto datagrams = host.Log("proto", "udp");
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0]["length"].num(), 200);
    EXPECT_EQ(datagrams[0]["text"].str(), named + "," + c.word);
}

// On success the caller's own "confirmed" text is shown, on each kind of failure the library's
// message. The late row shows that an answer after 3500 ms no longer counts, so raising the
// client's wait beyond that would break it.
INSTANTIATE_TEST_SUITE_P(
    Table, UdpCommand,
    ::testing::Values(
        UdpCase{"reboot", {}, "reboot", false, 0, "confirmed"},
        UdpCase{"reset_web_config", {}, "reset web config", false, 0, "confirmed"},
        UdpCase{"reset_activex", {}, "reset activex", false, 0, "confirmed"},
        UdpCase{"lowercase", {"--udp-lowercase"}, "reboot", false, -1, kUdpFailureMessage},
        UdpCase{"silent", {"--udp-silent"}, "reboot", false, -1, kUdpFailureMessage},
        UdpCase{"late", {"--udp-late-ms", "3500"}, "reboot", false, -1, kUdpFailureMessage},
        UdpCase{"other_host", {}, "reboot", true, -1, kUdpFailureMessage},
        UdpCase{"unknown_word", {}, "format", false, -1, kUdpFailureMessage}),
    [](const auto& info) { return std::string(info.param.label); });

struct DiscoveryCase {
    const char* label;
    std::vector<std::string> args;
    std::size_t length;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.label; }

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, ReplyFromTheHostsAddress) {
    HostProcess host(GetParam().args);
    ASSERT_TRUE(host.ready());
    UdpSocket socket;
    ASSERT_TRUE(socket.SendTo(DiscoveryProbe(), host.udp()));
    const UdpReceived r = socket.ReceiveWithin(2048, kUdpTimeoutMs);
    // The length is compared as unsigned, so a negative one turns into a huge number and fails
    // here instead of reaching the decoder.
    ASSERT_EQ(static_cast<std::size_t>(r.length), GetParam().length);
    EXPECT_EQ(r.sender, host.address());
    // The rows with another size end here: they check only that the datagram arrives with its odd
    // length and from the right sender.
    if (GetParam().length != kNetworkInfoReplySize) return;
    const auto info = NetworkInfoReply::Decode(r.data);
    ASSERT_TRUE(info);
    // inet_pton writes the four octets in network order, the order in which the address is read
    // from left to right, so the decoded bytes can be compared without swapping.
    in_addr expected{};
    inet_pton(AF_INET, host.address().c_str(), &expected);
    EXPECT_EQ(std::memcmp(info->hostAddress.data(), &expected, 4), 0);
    EXPECT_EQ(std::memcmp(info->address.data(), &expected, 4), 0);
    EXPECT_EQ(info->text, "TVR-1000");
}

INSTANTIATE_TEST_SUITE_P(Table, Discovery,
                         ::testing::Values(DiscoveryCase{"exact", {}, 88},
                                           DiscoveryCase{"short", {"--udp-reply-size", "87"}, 87},
                                           DiscoveryCase{"long", {"--udp-reply-size", "89"}, 89}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Liveness, OnlyTheNamedHostAnswers) {
    HostProcess host({});
    ASSERT_TRUE(host.ready());
    UdpSocket socket;
    // A question for another host first: the first reply must be the one to our own.
    ASSERT_TRUE(socket.SendTo(LivenessQuestion("127.0.0.254"), host.udp()));
    ASSERT_TRUE(socket.SendTo(LivenessQuestion(host.address()), host.udp()));
    const UdpReceived r = socket.ReceiveWithin(200, kUdpTimeoutMs);
    EXPECT_TRUE(ReplyTextEquals(r.data, LivenessAnswer(host.address())));
    // Both questions are logged in the order sent, including the one that got no answer, so index
    // 0 is the question for the other host.
    const auto answers = host.Log("proto", "udp");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["answer"].str(), "none");
    EXPECT_EQ(answers[1]["answer"].str(), "yes");
    EXPECT_EQ(answers[1]["to"].str(), host.address());
}

// --- RTSP requests by their address forms ---

// One RTSP connection: sends a request, returns the status code and the Session id; reads
// the interleaved RTP that follows.
class RtspConnection {
  public:
    // A failed connection is not reported here; the first Request then returns -1.
    RtspConnection(const std::string& address, int port)
        : socket_(test::ConnectTcp(address, port, 10000)) {}
    // Returns the status code, or -1 if sending fails, the connection ends or no full answer
    // comes. Each line in headers must end with its own CRLF, because the CRLF added after them is
    // the blank line that closes the request. The answer's CSeq is not compared, so requests must
    // be made one at a time.
    int Request(const std::string& method, const std::string& url, const std::string& headers) {
        const std::string text = method + " " + url +
                                 " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n" +
                                 headers + "\r\n";
        // The Outage test writes to a connection the host has already dropped. Without
        // MSG_NOSIGNAL that could raise SIGPIPE and end the whole test process instead of
        // returning an error.
        if (!socket_.valid() || send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) !=
                                    static_cast<ssize_t>(text.size()))
            return -1;
        // Bytes read past the previous answer come first in the stream, so the search starts with
        // them. Whatever lies before the new answer is dropped and will not be counted by
        // CountRtp.
        std::string in = std::exchange(pending_, {});
        char buffer[4096];
        // Skips interleaved RTP ('$' frames) that may precede the answer, then reads the
        // head and the body it announces.
        for (int round = 0; round < 1000; ++round) {
            const std::size_t head = in.find("RTSP/1.0 ");
            const std::size_t end = head == std::string::npos ? head : in.find("\r\n\r\n", head);
            if (end != std::string::npos) {
                const std::string h = in.substr(head, end - head);
                std::size_t length = 0;
                if (const auto at = h.find("Content-Length: "); at != std::string::npos)
                    length = std::stoul(h.substr(at + 16));
                // The 4 is the blank line after the head. If part of the body is still missing,
                // the loop reads more and parses the head again from the start.
                if (in.size() >= end + 4 + length) {
                    // The id ends at a semicolon, where parameters such as a timeout follow, or at
                    // the line end. If Session is the last header, neither is found, since h stops
                    // before the blank line; the length is then huge and substr cuts it to what is
                    // there. An answer without this header leaves the earlier id in place.
                    if (const auto at = h.find("Session: "); at != std::string::npos)
                        session = h.substr(at + 9, h.find_first_of(";\r", at + 9) - at - 9);
                    // Video may follow an answer in the same read, so the surplus is kept for
                    // CountRtp or the next Request.
                    pending_ = in.substr(end + 4 + length);
                    // "RTSP/1.0 " is 9 characters long, so the three digits of the status start at
                    // index 9.
                    return std::stoi(h.substr(9, 3));
                }
            }
            const ssize_t n = recv(socket_.get(), buffer, sizeof buffer, 0);
            if (n <= 0) return -1;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        return -1;
    }
    // The RTP packets of interleaved channel 0 (the video) that arrive within ms, after the
    // last answer; -1 when the connection ends.
    int CountRtp(int ms) {
        // A fixed end time, so packets that keep arriving cannot stretch the wait. Unless the
        // connection ends or something other than a frame arrives, the call lasts the full ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int packets = 0;
        char buffer[4096];
        for (;;) {
            while (pending_.size() >= 4 && pending_[0] == '$') {
                // An interleaved frame is '$', a channel byte, a two-byte length with the high
                // byte first, then the packet. Length bytes 0x05 0x78 give 5 * 256 + 120 = 1400,
                // and 1404 bytes are removed. The casts matter because a plain char above 0x7F may
                // be negative.
                const std::size_t length = static_cast<unsigned char>(pending_[2]) * 256u +
                                           static_cast<unsigned char>(pending_[3]);
                // An incomplete frame stays in pending_ until more data completes it. Frames of
                // other channels are removed as well but not counted.
                if (pending_.size() < 4 + length) break;
                if (pending_[1] == 0) ++packets;
                pending_.erase(0, 4 + length);
            }
            if (!pending_.empty() && pending_[0] != '$') return -1;  // only RTP is expected
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            // Checked only after the buffered frames are taken, so packets already received count
            // even when the time has just run out.
            if (left <= 0) return packets;
            pollfd p{socket_.get(), POLLIN, 0};
            // A timeout or an interrupted wait goes round again, where the remaining time decides
            // whether to return.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            const ssize_t n = recv(socket_.get(), buffer, sizeof buffer, 0);
            if (n <= 0) return -1;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Set by Request from an answer's Session header, in practice by SETUP; PLAY has to send it
    // back.
    std::string session;

  private:
    UniqueFd socket_;
    int cseq_ = 0;
    std::string pending_;  // read after the last answer
};

struct RtspCase {
    const char* label;
    const char* setupSuffix;  // appended to the stream address for SETUP
    bool playWithQuery;       // PLAY names the address with its query
};

void PrintTo(const RtspCase& c, std::ostream* os) { *os << c.label; }

class RtspAddresses : public ::testing::TestWithParam<RtspCase> {};

TEST_P(RtspAddresses, DescribeSetupPlay) {
    // The third argument turns RTSP on, which is off by default for the HTTP and UDP tests.
    HostProcess host({}, 0, true);
    ASSERT_TRUE(host.ready());
    const std::string base = "rtsp://" + host.address() + ":" + std::to_string(host.rtspPort()) +
                             "/PSIA/Streaming/channels/2";
    const std::string query = "?videoCodecType=H.264";
    // Each round is a viewer that only asks for the description and one that plays, both
    // leaving without TEARDOWN while the next one arrives at once.
    for (int viewer = 0; viewer < 3; ++viewer) {
        {
            // The inner block ends this viewer's connection before the next one is opened, with
            // nothing sent to announce it.
            RtspConnection d(host.address(), host.rtspPort());
            EXPECT_EQ(d.Request("DESCRIBE", base + query, "Accept: application/sdp\r\n"), 200)
                << viewer;
        }
        RtspConnection c(host.address(), host.rtspPort());
        EXPECT_EQ(c.Request("DESCRIBE", base + query, "Accept: application/sdp\r\n"), 200)
            << viewer;
        // Asks for RTP inside this same TCP connection, media on channel 0 and control packets on
        // channel 1, so no UDP ports are needed.
        EXPECT_EQ(c.Request("SETUP", base + GetParam().setupSuffix,
                            "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"),
                  200)
            << viewer;
        // Fatal, because PLAY below cannot name a session without the id.
        ASSERT_FALSE(c.session.empty());
        EXPECT_EQ(c.Request("PLAY", GetParam().playWithQuery ? base + query : base + "/",
                            "Session: " + c.session + "\r\n"),
                  200)
            << viewer;
    }
}

// The rows cover both ways a client can join the track name to an address with a query: after the
// path, giving ".../channels/2/stream=0", or after the whole address, giving
// "...?videoCodecType=H.264/stream=0". The last row varies the PLAY address instead.
INSTANTIATE_TEST_SUITE_P(Table, RtspAddresses,
                         ::testing::Values(RtspCase{"control_after_base", "/stream=0", false},
                                           RtspCase{"control_after_query",
                                                    "?videoCodecType=H.264/stream=0", false},
                                           RtspCase{"play_with_query", "/stream=0", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- a picture that is absent ---

// A viewer that plays url: DESCRIBE, SETUP with RTP over its connection, and PLAY, each 200.
void Play(RtspConnection& viewer, const std::string& url) {
    // A fatal failure here only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The order is fixed: PLAY needs the session id that
    // SETUP stores in the viewer.
    ASSERT_EQ(viewer.Request("DESCRIBE", url, "Accept: application/sdp\r\n"), 200);
    ASSERT_EQ(viewer.Request("SETUP", url + "/stream=0",
                             "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"),
              200);
    ASSERT_EQ(viewer.Request("PLAY", url, "Session: " + viewer.session + "\r\n"), 200);
}

// The host answers DESCRIBE, SETUP and PLAY but sends no video while its picture is absent;
// the viewer that plays gets it on the same connection once the control file says live.
TEST(RtspPicture, AbsentAnswersWithoutVideoUntilLive) {
    test::ScratchDir dir("hostsim-absent");
    // The file does not exist yet when the host starts, so the host begins with the state given on
    // its command line.
    const std::string control = dir.file("control");
    HostProcess host({"--picture", "absent", "--control-file", control}, 0, true);
    ASSERT_TRUE(host.ready());
    const std::string url = "rtsp://" + host.address() + ":" + std::to_string(host.rtspPort()) +
                            "/PSIA/Streaming/channels/2?videoCodecType=H.264";
    RtspConnection viewer(host.address(), host.rtspPort());
    ASSERT_NO_FATAL_FAILURE(Play(viewer, url));
    // Expecting 0 covers two things: no video came, and the connection stayed open for the whole 3
    // s, since a closed one would give -1.
    EXPECT_EQ(viewer.CountRtp(3000), 0);

    // The temporary stream is closed at the end of this statement, so the line is in the file
    // before the signal below tells the host to look. Keeping the stream in a variable could leave
    // the text in its buffer.
    std::ofstream(control) << "picture live\n";
    kill(host.pid(), SIGHUP);
    // A live picture is about 25 frames a second, each one packet or more.
    EXPECT_GE(viewer.CountRtp(2000), 25);
    // One picture change, and below one client: the video arrived on the viewer's first
    // connection, not after a new one.
    EXPECT_EQ(host.Log("event", "picture").size(), 1u);
    EXPECT_EQ(host.Log("event", "rtsp-client").size(), 1u);
}

// --- services that go away and come back ---

bool Answers(const std::string& address, int port) {
    // Tests only that a TCP connection is accepted; nothing is sent. The socket is a temporary and
    // does not outlive the statement.
    return test::ConnectTcp(address, port).valid();
}

enum class Trigger { HttpReboot, UdpReboot, RtspSignal };

struct OutageCase {
    const char* label;
    Trigger trigger;
    bool httpAndUdpGo;  // a reboot; else only RTSP goes
    const char* downEvent;
    const char* upEvent;
};

void PrintTo(const OutageCase& c, std::ostream* os) { *os << c.label; }

class Outage : public ::testing::TestWithParam<OutageCase> {};

// The services go (a playing viewer loses its connection), then come back by themselves
// after --reboot-seconds, or when SIGUSR2 asks for RTSP again.
TEST_P(Outage, ServicesGoAndComeBack) {
    const OutageCase& c = GetParam();
    // Two seconds is long enough to look at the outage and short enough to wait for its end; the
    // pauses below are tuned to it.
    HostProcess host({"--reboot-seconds", "2"}, 0, true);
    ASSERT_TRUE(host.ready());
    const std::string url = "rtsp://" + host.address() + ":" + std::to_string(host.rtspPort()) +
                            "/PSIA/Streaming/channels/2?videoCodecType=H.264";
    RtspConnection viewer(host.address(), host.rtspPort());
    ASSERT_NO_FATAL_FAILURE(Play(viewer, url));

    std::string tail;
    if (c.trigger == Trigger::HttpReboot) {
        // The reboot command must still be answered with success before the services go, and the
        // same holds for the UDP command.
        EXPECT_EQ(SetParamWithReply(host.login(), "ipcamrestartcmd", tail, host.httpPort()), 0);
    } else if (c.trigger == Trigger::UdpReboot) {
        EXPECT_EQ(SendUdpCommand(
                      host.address(), "reboot", "ok", [](const std::string&) {}, host.udp()),
                  0);
    } else {
        kill(host.pid(), SIGUSR1);
    }
    // 600 ms lies well after the trigger and well before the 2 s are over, so the checks that
    // follow fall inside the outage.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(Answers(host.address(), host.rtspPort()));
    // With the signal only RTSP stops, so HTTP must still accept connections and, below, still
    // answer a query.
    EXPECT_EQ(Answers(host.address(), host.httpPort()), !c.httpAndUdpGo);
    std::string value;
    EXPECT_EQ(QueryParam(host.login(), "title", value, host.httpPort()), c.httpAndUdpGo ? -1 : 0);
    // The viewer's connection is gone (it reads to its end: no answer to a request).
    EXPECT_EQ(viewer.Request("OPTIONS", url, ""), -1);

    // A reboot ends by itself; RTSP stopped by SIGUSR1 stays down until it is asked for again.
    if (c.trigger == Trigger::RtspSignal) kill(host.pid(), SIGUSR2);
    bool back = false;
    // About 1.4 s of the 2 s outage are left after the pause above, so 3 s leaves a margin.
    // Polling ends the wait as soon as the port accepts.
    for (int round = 0; round < 60 && !back; ++round) {  // at most 3 s
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        back = Answers(host.address(), host.rtspPort());
    }
    EXPECT_TRUE(back);
    // A new connection is needed, as the old viewer's did not survive. The DESCRIBE shows that
    // RTSP answers again and does not merely accept connections.
    RtspConnection again(host.address(), host.rtspPort());
    EXPECT_EQ(again.Request("DESCRIBE", url, "Accept: application/sdp\r\n"), 200);
    EXPECT_EQ(QueryParam(host.login(), "title", value, host.httpPort()), 0);
    // Exactly one event each way: the service did not go down twice or start twice for one
    // trigger.
    EXPECT_EQ(host.Log("event", c.downEvent).size(), 1u);
    EXPECT_EQ(host.Log("event", c.upEvent).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Outage,
                         ::testing::Values(OutageCase{"reboot_by_http", Trigger::HttpReboot, true,
                                                      "reboot-down", "reboot-up"},
                                           OutageCase{"reboot_by_udp", Trigger::UdpReboot, true,
                                                      "reboot-down", "reboot-up"},
                                           OutageCase{"rtsp_restart", Trigger::RtspSignal, false,
                                                      "rtsp-stop", "rtsp-start"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tavrin
