// Median cost of one QueryParam round trip on loopback, beside the least a raw socket client
// needs for the same exchange (same request bytes, reply read whole), measured in the same run.
//
//   query_param_bench [--rounds N] [--hostsim PATH | --in-process]
//
// Against the simulated host (next to this binary, or --hostsim) when it is there, otherwise
// against a minimal HTTP responder inside this process. Prints both medians and their ratio.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "bench/stats.h"
#include "protocol/request_forms.h"
#include "tests/support/hostsim_process.h"
#include "tests/support/loopback_listener.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::bench::Median;
// Both clients ask for this name, and the reply text in Serve spells it out as a literal, so
// changing it here means changing that reply and its Content-Length too.
constexpr const char* kName = "usbinsert";

using tavrin::UniqueFd;

UniqueFd Connect(int port) { return tavrin::test::ConnectTcp("127.0.0.1", port); }

// A minimal responder: one reply per connection, then close.
class InProcessHost {
  public:
    InProcessHost() {
        // With no listener the thread is never started, and the destructor recognises that case by
        // thread_ not being joinable.
        if (!listen_.ok()) return;
        thread_ = std::thread([this] { Serve(); });
    }
    ~InProcessHost() {
        if (!thread_.joinable()) return;
        // Set before the wake-up connection: otherwise the thread could handle that connection,
        // still read false and block in accept4 again with nobody left to wake it.
        stop_ = true;
        Connect(listen_.port());  // a connection closed at once wakes the accept
        thread_.join();
    }
    int port() const { return listen_.port(); }

  private:
    void Serve() {
        // Content-Length counts the body with its line end: "OK usbinsert=3" is 14 bytes, plus CR
        // and LF makes 16.
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n"
            "Connection: close\r\n\r\nOK usbinsert=3\r\n";
        char buffer[4096];
        while (!stop_) {
            const UniqueFd c(accept4(listen_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c.valid()) continue;
            std::string request;
            // The request is read up to its blank line before replying, because closing a socket
            // with unread input can reset the connection and cost the client its reply. The size
            // cap ends the loop for a request whose headers never finish.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = recv(c.get(), buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // MSG_NOSIGNAL turns a client that has already gone, such as the destructor's wake-up
            // connection, into an error return instead of a SIGPIPE that would end the process.
            send(c.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
    tavrin::test::LoopbackListener listen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends the request and reads the reply to its end (Content-Length, or the close).
bool RawExchange(int port, const std::string& request, std::string& reply) {
    const UniqueFd fd = Connect(port);
    if (!fd.valid()) return false;
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A short send counts as failure, so the read loop is skipped and the result is false.
    bool ok = send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(request.size());
    reply.clear();
    char buffer[4096];
    // Stays at the maximum until a length is known, so a reply without Content-Length is read
    // until the peer closes.
    std::size_t want = std::string::npos;
    while (ok && reply.size() < want) {
        const ssize_t n = recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = reply.find("\r\n\r\n");
        if (want == std::string::npos && end != std::string::npos) {
            const char* length = strcasestr(reply.c_str(), "\r\nContent-Length:");
            // A match past the header end belongs to the body and is ignored. The 17 skips the
            // CRLF and "Content-Length:". For the in-process reply the blank line is found at 80,
            // so want is 80 + 4 + 16 = 100 bytes.
            if (length && length < reply.c_str() + end) want = end + 4 + std::atol(length + 17);
        }
    }
    return ok && reply.find("OK") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2000;
    std::string hostsim =
        (std::filesystem::path(argv[0]).parent_path() / "tavrin-hostsim").string();
    bool inProcess = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--hostsim" && i + 1 < argc)
            hostsim = argv[++i];
        else if (a == "--in-process")
            inProcess = true;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--hostsim PATH | --in-process]\n",
                         argv[0]);
            return 2;
        }
    }
    // Done before the responder thread exists, as libcurl's global setup is not guaranteed to be
    // thread-safe in every build.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::unique_ptr<tavrin::test::HostsimProcess> simulated;
    std::unique_ptr<InProcessHost> local;
    std::string against;
    // --in-process wins over --hostsim whatever their order, and a path that is not executable
    // falls back to the responder without an error; the printed heading tells which one was
    // measured.
    if (!inProcess && access(hostsim.c_str(), X_OK) == 0) {
        // The process id in the name keeps simultaneous runs from sharing a ready file.
        const std::string ready = std::filesystem::temp_directory_path() /
                                  ("tavrin-bench-ready-" + std::to_string(getpid()));
        tavrin::test::HostsimRun run;
        run.binary = hostsim;
        run.rtsp = false;
        run.readyFile = ready;
        simulated = std::make_unique<tavrin::test::HostsimProcess>();
        const bool up = simulated->start(run);
        std::filesystem::remove(ready);
        if (!up) {
            std::fprintf(stderr, "the simulated host did not come up: %s\n", hostsim.c_str());
            return 1;
        }
        against = "simulated host " + hostsim;
    } else {
        local = std::make_unique<InProcessHost>();
        against = "in-process responder";
    }
    // Exactly one of the two pointers is set by the branch above.
    const int port = simulated ? simulated->httpPort() : local->port();

    const tavrin::DeviceCredentials credentials{"admin", "123456", "127.0.0.1"};
    // The bytes HttpGet puts on the wire for this query.
    const std::string request =
        std::string("GET /vb.htm?paratest=") + kName +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + tavrin::kHttpUserAgent +
        "\r\nAccept: */*\r\n" + tavrin::MakeBasicAuthHeader("admin", "123456") + "\r\n";

    std::vector<double> library, raw;
    library.reserve(rounds);
    raw.reserve(rounds);
    std::string value, reply;
    int failures = 0;
    // Warm-up rounds come on top of the measured ones: 2000 rounds make 2050 iterations, 10 make
    // 20. Their times are dropped, but their failures still count.
    const int warmup = std::min(rounds, 50);
    for (int i = 0; i < rounds + warmup; ++i) {
        // Alternate the two clients so both see the same machine state.
        const auto t0 = Clock::now();
        const int r = tavrin::QueryParam(credentials, kName, value, port);
        const auto t1 = Clock::now();
        const bool rawOk = RawExchange(port, request, reply);
        const auto t2 = Clock::now();
        if (r != 0 || !rawOk) ++failures;
        if (i < warmup) continue;
        library.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        raw.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }

    const double lib = Median(library), min = Median(raw);
    std::printf("QueryParam round trip against the %s on 127.0.0.1, %d rounds\n", against.c_str(),
                rounds);
    std::printf("  QueryParam median   %8.1f us\n", lib);
    std::printf("  raw socket median   %8.1f us\n", min);
    std::printf("  ratio               %8.2fx (goal <= 1.20x)\n", min > 0 ? lib / min : 0.0);
    if (failures) std::printf("  failed exchanges    %d\n", failures);
    curl_global_cleanup();
    return failures ? 1 : 0;
}
