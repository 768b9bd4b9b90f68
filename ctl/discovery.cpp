#include "ctl/discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "ctl/scan_answers.h"
#include "ctl/sweep_pacer.h"
#include "protocol/broadcast_interfaces.h"
#include "protocol/host_range.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace tavrin::ctl {
namespace {

// The addresses to probe one by one: with onLinkByBroadcast, those on the subnet of an
// interface the broadcast leaves through are left to the broadcast (which then goes out).
std::vector<std::uint32_t> OneByOne(const ScanRequest& request, bool& broadcast) {
    broadcast = request.broadcast;
    if (!request.onLinkByBroadcast || request.unicast.empty()) return request.unicast;
    std::vector<std::uint32_t> out;
    const std::vector<Subnet> subnets = BroadcastSubnets();
    for (std::uint32_t a : request.unicast) {
        const bool onLink = std::any_of(subnets.begin(), subnets.end(),
                                        [a](const Subnet& s) { return s.Holds(a); });
        if (onLink)
            broadcast = true;
        else
            out.push_back(a);
    }
    return out;
}

// Takes every datagram waiting on the socket.
void Drain(int fd, ScanAnswers& answers) {
    char buffer[kNetworkInfoReplySize + 1];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return;
        answers.Take(ntohl(from.sin_addr.s_addr),
                     std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

// Sleeps until `wake` (at most 100 ms, so a stop is seen soon), woken early by an answer.
void WaitForAnswer(int fd, SweepPacer::Clock::time_point wake) {
    const auto wait =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wake - SweepPacer::Clock::now());
    const auto bounded = std::clamp(wait, std::chrono::nanoseconds(0),
                                    std::chrono::nanoseconds(std::chrono::milliseconds(100)));
    timespec ts{static_cast<time_t>(bounded.count() / 1'000'000'000),
                static_cast<long>(bounded.count() % 1'000'000'000)};
    pollfd pfd{fd, POLLIN, 0};
    ::ppoll(&pfd, 1, &ts, nullptr);
}

}  // namespace

std::vector<Subnet> BroadcastSubnets() {
    std::vector<Subnet> out;
    std::unordered_set<std::string> names;
    for (const BroadcastInterface& i : BroadcastInterfaces()) names.insert(i.name);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_netmask || a->ifa_addr->sa_family != AF_INET || !a->ifa_name ||
            !names.count(a->ifa_name))
            continue;
        const std::uint32_t address =
            ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        out.push_back({address & mask, mask});
    }
    freeifaddrs(list);
    return out;
}

std::vector<Discovered> Scan(const ScanRequest& request, std::stop_token stop) {
    UdpSocket socket;
    if (!socket.valid()) return {};
    socket.EnableBroadcast();
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
    // Room for the answers of a burst between two reads (the system caps it).
    const int receiveBuffer = 4 << 20;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const std::string probe = DiscoveryProbe();

    // Which answers count: every one after a broadcast asked for; otherwise those of the
    // addresses asked.
    ScanAnswers answers(request.broadcast, request.unicast, request.progress);
    SweepPacer::Pace pace;
    std::vector<std::uint32_t> oneByOne = OneByOne(request, pace.broadcast);
    pace.rounds = request.rounds;
    pace.unicastTries = request.unicastTries;
    pace.ratePerSecond = request.ratePerSecond;
    pace.window = std::chrono::milliseconds(request.windowMs);
    if (request.progress) {
        request.progress->count = oneByOne.size();
        request.progress->probed = 0;
        request.progress->found = 0;
    }
    SweepPacer pacer(pace, std::move(oneByOne), SweepPacer::Clock::now());
    const auto answered = [&](std::uint32_t a) { return answers.answered(a); };

    for (;;) {
        if ((request.stop && request.stop->load()) || stop.stop_requested()) break;
        const auto now = SweepPacer::Clock::now();
        const SweepPacer::Due due = pacer.Take(now, answered);
        for (int i = 0; i < due.broadcasts; ++i)
            socket.SendCopies(probe, {kBroadcastAddress, request.port});
        for (std::uint32_t address : due.addresses) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(request.port);
            to.sin_addr.s_addr = htonl(address);
            // Not waited for: a send the kernel refuses now is tried in the next round.
            ::sendto(socket.fd(), probe.data(), probe.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        if (request.progress) request.progress->probed = pacer.probedOnce();
        Drain(socket.fd(), answers);
        if (pacer.Finished(now)) break;
        WaitForAnswer(socket.fd(), pacer.Wake());
    }
    Drain(socket.fd(), answers);
    return answers.TakeHosts();
}

}  // namespace tavrin::ctl
