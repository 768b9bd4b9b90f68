// Which new hosts a pass asks in full: the answers that name their sender, the earliest first,
// within the limits; then the cheap check on loopback (accepted, refused, silent, liveness).
#include "ctl/discovery_admission.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ctl/scan_answers.h"
#include "protocol/host_range.h"
#include "protocol/udp_messages.h"
#include "protocol/unique_fd.h"
#include "tests/support/loopback_listener.h"

namespace tavrin::ctl {
namespace {

std::uint32_t A(const char* text) { return *ParseAddress(text); }

Discovered Found(const char* address, std::size_t arrival, bool namesSender = true) {
    Discovered d;
    d.address = address;
    d.arrival = arrival;
    d.namesSender = namesSender;
    return d;
}

TEST(ScanAnswers, SaysWhetherAReplyNamesItsSenderAndInWhichOrderTheyCame) {
    ScanAnswers answers(true, {});
    const auto reply = [](std::array<std::uint8_t, 4> host) {
        NetworkInfoReply r;
        r.hostAddress = host;
        const auto bytes = r.Encode();
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(answers.Take(A("10.0.0.9"), reply({10, 0, 0, 9})));
    EXPECT_TRUE(answers.Take(A("10.0.0.2"), reply({0, 0, 0, 0})));
    EXPECT_TRUE(answers.Take(A("10.0.0.5"), reply({10, 0, 0, 6})));
    const std::vector<Discovered> hosts = answers.TakeHosts();
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].address, "10.0.0.2");
    EXPECT_FALSE(hosts[0].namesSender);
    EXPECT_EQ(hosts[0].arrival, 1u);
    EXPECT_FALSE(hosts[1].namesSender);
    EXPECT_EQ(hosts[1].arrival, 2u);
    EXPECT_TRUE(hosts[2].namesSender);
    EXPECT_EQ(hosts[2].arrival, 0u);
}

struct SelectCase {
    const char* name;
    int maxNew;
    int maxHosts;
    std::size_t known;
    std::vector<const char*> check;
    DroppedAnswers dropped;
};

TEST(SelectCandidates, NamingTheSenderTheEarliestFirstWithinTheLimits) {
    // Found: .1 known (asked anyway), .2 not naming its sender, then .5 .3 .4 in that order
    // of arrival, .3 again from the sweep.
    const std::vector<Discovered> found = {
        Found("10.0.0.1", 0), Found("10.0.0.2", 1, false), Found("10.0.0.3", 3),
        Found("10.0.0.4", 4), Found("10.0.0.5", 2),        Found("10.0.0.3", 0),
    };
    const std::vector<std::uint32_t> asked = {A("10.0.0.1")};
    const SelectCase cases[] = {
        {"no limit reached", 256, 4096, 1, {"10.0.0.3", "10.0.0.5", "10.0.0.4"}, {1, 0, 0}},
        {"two a pass", 2, 4096, 1, {"10.0.0.3", "10.0.0.5"}, {1, 1, 0}},
        {"room for one under the total", 256, 10, 9, {"10.0.0.3"}, {1, 2, 0}},
        {"no room at all", 256, 10, 12, {}, {1, 3, 0}},
        {"none a pass", 0, 4096, 0, {}, {1, 3, 0}},
    };
    for (const SelectCase& c : cases) {
        AdmissionLimits limits;
        limits.maxNewPerPass = c.maxNew;
        limits.maxHosts = c.maxHosts;
        const Candidates got = SelectCandidates(found, asked, c.known, limits);
        std::vector<std::uint32_t> want;
        for (const char* a : c.check) want.push_back(A(a));
        EXPECT_EQ(got.check, want) << c.name;
        EXPECT_EQ(got.dropped.sender, c.dropped.sender) << c.name;
        EXPECT_EQ(got.dropped.limit, c.dropped.limit) << c.name;
        EXPECT_EQ(got.dropped.unreachable, 0u) << c.name;
    }
}

// A listener whose queue is full: a further connection is neither accepted nor refused.
struct FullListener {
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::vector<UniqueFd> queued;
    bool Open(const char* address, int port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(A(address));
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(fd.get(), 0) != 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            // Under way (non-blocking): accepted into the queue by the kernel, never by us.
            if (::connect(c.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 &&
                errno != EINPROGRESS)
                return false;
            queued.push_back(std::move(c));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    }
};

TEST(ReachableNow, AcceptedRefusedOrLivenessAnswerCountsSilenceDoesNot) {
    const test::LoopbackListener http;  // 127.0.0.1: accepts
    ASSERT_TRUE(http.ok());
    // 127.0.0.2: nothing on the port, refused. 127.0.0.3: the port's queue full, silent.
    FullListener silent, liveOnUdp;
    ASSERT_TRUE(silent.Open("127.0.0.3", http.port()));
    ASSERT_TRUE(liveOnUdp.Open("127.0.0.4", http.port()));
    // 127.0.0.4 answers the liveness question, as a host without a web server does.
    const test::LoopbackListener udp(test::Transport::kUdp, "127.0.0.4");
    ASSERT_TRUE(udp.ok());
    std::jthread responder([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd p{udp.fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(udp.fd(), buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0 ||
                std::string(buffer, static_cast<std::size_t>(n)) != LivenessQuestion("127.0.0.4"))
                continue;
            const std::string yes = LivenessAnswer("127.0.0.4");
            ::sendto(udp.fd(), yes.data(), yes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length);
        }
    });
    AdmissionLimits limits;
    limits.httpPort = http.port();
    limits.udpPort = static_cast<std::uint16_t>(udp.port());
    limits.checkMs = 300;
    const std::vector<std::uint32_t> addresses = {A("127.0.0.1"), A("127.0.0.2"), A("127.0.0.3"),
                                                  A("127.0.0.4")};
    const auto start = std::chrono::steady_clock::now();
    const std::vector<bool> reachable = ReachableNow(addresses, limits);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(reachable, (std::vector<bool>{true, true, false, true}));
    EXPECT_GE(ms, 250);  // the silent one had its whole time
    EXPECT_LT(ms, 1000);

    // All together: the silent one is counted, the others admitted, sorted.
    std::vector<Discovered> found;
    for (const char* a : {"127.0.0.4", "127.0.0.3", "127.0.0.2", "127.0.0.1"})
        found.push_back(Found(a, found.size()));
    const Admitted admitted = AdmitNewHosts(found, {}, 0, limits);
    EXPECT_EQ(admitted.hosts,
              (std::vector<std::uint32_t>{A("127.0.0.1"), A("127.0.0.2"), A("127.0.0.4")}));
    EXPECT_EQ(admitted.dropped.unreachable, 1u);
}

}  // namespace
}  // namespace tavrin::ctl
