// Another local user against the browser window's proxy (run as nobody by the attack test):
// asks the proxy for a tunnel and a request to the host, without credentials and with made-up
// ones; then holds 100 connections that each send one byte of a head a second, and asks again.
// Prints "holding 100" once all are open, then at the end what it got:
//   connects=N most=M closed=K probes=P answered407=R relayed=S
// Plain C++; runs for the seconds given, then ends.
//
//   proxy_attacker PROXY_PORT HOST:PORT SECONDS

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/unique_fd.h"

using tavrin::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kHeld = 100;

UniqueFd Connect(int port, bool blocking) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd.valid() || connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    if (blocking) {
        const timeval limit{2, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    return fd;
}

// The proxy's first answer line to one request, or "" when it closes without one.
std::string Probe(int port, const std::string& request) {
    const UniqueFd fd = Connect(port, true);
    if (!fd.valid() || send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0) return {};
    std::string answer;
    char buffer[512];
    for (ssize_t n; answer.find("\r\n") == std::string::npos &&
                    (n = recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    return answer.substr(0, answer.find("\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: proxy_attacker PROXY_PORT HOST:PORT SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string target = argv[2];
    const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    const std::string slowHead = "GET http://" + target + "/attacker-slow HTTP/1.1\r\nHost: x";
    const std::vector<std::string> probes = {
        "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
            "\r\n\r\nGET /attacker-tunnel HTTP/1.1\r\n\r\n",
        "GET http://" + target + "/attacker-get HTTP/1.1\r\nHost: " + target + "\r\n\r\n",
        "GET http://" + target +
            "/attacker-guess HTTP/1.1\r\nProxy-Authorization: Basic "
            "dGF2cmluOjAxMjM0NTY3ODlhYmNkZWY=\r\n\r\n",
        "CONNECT " + target + " HTTP/1.1\r\nProxy-Authorization: Basic dGF2cmluOg==\r\n\r\n",
    };
    std::vector<UniqueFd> held(kHeld);
    std::vector<std::size_t> sentOf(kHeld, 0);
    int connects = 0, most = 0, closed = 0, probesMade = 0, answered407 = 0, relayed = 0;
    bool told = false;
    const auto probe = [&] {
        const std::string answer = Probe(port, probes[probesMade % probes.size()]);
        ++probesMade;
        if (answer.rfind("HTTP/1.1 407 ", 0) == 0) ++answered407;
        if (answer.rfind("HTTP/1.1 200 ", 0) == 0) ++relayed;
    };
    // Each way in once while nothing else is going on, then again and again with the places
    // held.
    while (probesMade < static_cast<int>(probes.size())) probe();
    auto nextByte = Clock::now();
    while (Clock::now() < end) {
        int open = 0;
        for (int i = 0; i < kHeld; ++i) {
            if (!held[i].valid()) {
                held[i] = Connect(port, false);
                sentOf[i] = 0;
                if (held[i].valid()) ++connects;
            }
            open += held[i].valid() ? 1 : 0;
        }
        most = std::max(most, open);
        if (!told && open == kHeld) {
            std::printf("holding %d\n", kHeld);
            std::fflush(stdout);
            told = true;
        }
        if (Clock::now() >= nextByte) {
            nextByte = Clock::now() + std::chrono::seconds(1);
            for (int i = 0; i < kHeld; ++i) {
                if (!held[i].valid()) continue;
                const char byte = slowHead[sentOf[i] % slowHead.size()];
                if (send(held[i].get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    ++sentOf[i];
                } else {
                    held[i].Reset();
                    ++closed;
                }
            }
        }
        // The proxy closing one: seen at once, and taken again in the next round.
        std::vector<pollfd> p;
        for (const UniqueFd& fd : held) p.push_back({fd.get(), POLLIN, 0});
        if (poll(p.data(), p.size(), 100) > 0)
            for (int i = 0; i < kHeld; ++i)
                if (p[i].revents != 0) {
                    held[i].Reset();
                    ++closed;
                }
        probe();
    }
    std::printf("connects=%d most=%d closed=%d probes=%d answered407=%d relayed=%d\n", connects,
                most, closed, probesMade, answered407, relayed);
    return 0;
}
