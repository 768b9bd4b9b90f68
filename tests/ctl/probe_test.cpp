// A sweep and one host's probe on loopback, against stand-ins that answer, keep silent, hang
// or answer garbage: what is kept, and within which bounds.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ctl/discovery.h"
#include "ctl/host_status.h"
#include "ctl/output_formats.h"
#include "protocol/udp_messages.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"

namespace tavrin::ctl {
namespace {

// One host's probe against loopback stand-ins; its UDP port is a socket that never answers.
struct ProbeCase {
    const char* name;
    test::HttpScript script;
    bool answered;
    const char* login;
    int alarmStatus;
    const char* error;  // in HostStatus::error
};

// A sweep on loopback: a host on 127.0.0.1 answers, one on 127.0.0.2 keeps silent, the other
// addresses have nobody. Only the answer is kept; the host that answered is not probed again,
// the silent one is; the probes keep to the rate.
TEST(Sweep, ProbesAgainOnlyWhileUnansweredAtItsRate) {
    const test::LoopbackListener host(test::Transport::kUdp);
    ASSERT_TRUE(host.ok());
    const test::LoopbackListener silent(test::Transport::kUdp, "127.0.0.2", host.port());
    ASSERT_TRUE(silent.ok());
    std::atomic<int> answered{0};
    std::jthread responder([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd fd{host.fd(), POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            char buffer[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (::recvfrom(host.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                           &length) <= 0)
                continue;
            const auto reply = NetworkInfoReply{}.Encode();
            ::sendto(host.fd(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
            ++answered;
        }
    });
    ScanRequest sweep;
    sweep.broadcast = false;
    for (std::uint32_t a = 0x7f000001; a <= 0x7f00000a; ++a) sweep.unicast.push_back(a);
    sweep.ratePerSecond = 100;
    sweep.windowMs = 200;
    sweep.port = static_cast<std::uint16_t>(host.port());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Discovered> found = Scan(sweep);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    responder.request_stop();
    responder.join();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, "127.0.0.1");
    EXPECT_EQ(answered.load(), 1);
    int silentProbes = 0;
    char buffer[64];
    while (::recv(silent.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++silentProbes;
    EXPECT_EQ(silentProbes, 2);
    // 10 probes and 9 again at 100 a second.
    EXPECT_GE(seconds, 0.17);
}

TEST(Probe, HangingAndGarbageHostsFailWithinTheBound) {
    // Bound to an ephemeral port on loopback, never read.
    const test::LoopbackListener mute(test::Transport::kUdp);
    ASSERT_TRUE(mute.ok());

    const ProbeCase cases[] = {
        {"hangs", {{}, true}, false, "unknown", -1, "no answer within 300 ms"},
        {"web page",
         {{test::HttpResponse("<html>error</html>")}},
         false,
         "unknown",
         -1,
         "web page"},
        {"garbage",
         {{"\x01\x02 not http at all\r\n\r\n"}},
         true,
         "unknown",
         -1,
         "answer without OK: .. not http"},
        {"refuses",
         {{test::HttpResponse("Unauthorized\r\n", 401)}},
         true,
         "refused",
         -1,
         "login refused"},
        {"no OK", {{test::HttpResponse("NG\r\n")}}, true, "unknown", -1, "answer without OK: NG"},
        {"records",
         {{},
          false,
          [](const std::string& request) {
              std::string name = request.substr(request.find('?') + 1);
              name.resize(name.find(' '));
              if (name.rfind("paratest=", 0) == 0) name.erase(0, 9);
              return test::HttpResponse("OK " + name + "=" +
                                        (name == "getalarmstatus" ? "17" : "3") + "\r\n");
          }},
         true,
         "accepted",
         17,
         "UDP: no liveness answer"},
    };
    for (const ProbeCase& c : cases) {
        test::LoopbackHttpServer server(c.script);
        ProbeLimits limits;
        limits.timeoutMs = 300;
        limits.httpPort = server.port();
        limits.udpPort = mute.port();
        const Login login{"admin", "pw"};
        const auto start = std::chrono::steady_clock::now();
        const HostStatus s = ProbeHost("127.0.0.1", &login, limits);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_EQ(s.answered, c.answered) << c.name;
        EXPECT_STREQ(LoginText(s.login), c.login) << c.name;
        EXPECT_EQ(s.alarmStatus, c.alarmStatus) << c.name;
        EXPECT_FALSE(s.alive) << c.name;
        EXPECT_NE(s.error.find(c.error), std::string::npos) << c.name << ": " << s.error;
        // Within its bounds: the HTTP time-out and the UDP wait, never the programs' 10 s.
        EXPECT_LT(ms, 3 * limits.timeoutMs + 500) << c.name;
        if (c.alarmStatus == 17) {
            EXPECT_TRUE(s.recording());
            EXPECT_EQ(s.usb, 3);
            EXPECT_EQ(s.title, "3");
        }
    }
}

}  // namespace
}  // namespace tavrin::ctl
