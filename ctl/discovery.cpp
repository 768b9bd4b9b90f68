#include "ctl/discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>

#include "ctl/host_status.h"
#include "ctl/host_text.h"
#include "protocol/broadcast_interfaces.h"
#include "protocol/host_range.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCatchUp = std::chrono::milliseconds(5);

std::string Dotted(const std::array<std::uint8_t, 4>& a) {
    return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
           std::to_string(a[3]);
}

// The sweep's schedule: which address goes out next, round after round.
class UnicastRounds {
  public:
    UnicastRounds(std::vector<std::uint32_t> addresses, int tries)
        : all_(std::move(addresses)), tries_(std::max(1, tries)), round_(all_) {}

    bool done() const { return at_ >= round_.size() && (pass_ + 1 >= tries_ || empty_); }
    bool roundOver() const { return at_ >= round_.size(); }
    int pass() const { return pass_; }
    // The next address of this round that has not answered; false when the round is over.
    template <class Answered>
    bool Next(std::uint32_t& address, const Answered& answered) {
        while (at_ < round_.size()) {
            address = round_[at_++];
            if (!answered(address)) return true;
        }
        return false;
    }
    // The next round: the addresses that have not answered yet.
    template <class Answered>
    void StartNextRound(const Answered& answered) {
        std::vector<std::uint32_t> left;
        for (std::uint32_t a : all_)
            if (!answered(a)) left.push_back(a);
        round_ = std::move(left);
        empty_ = round_.empty();
        at_ = 0;
        ++pass_;
    }

  private:
    std::vector<std::uint32_t> all_;
    int tries_;
    std::vector<std::uint32_t> round_;
    std::size_t at_ = 0;
    int pass_ = 0;
    bool empty_ = false;
};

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
    std::map<std::uint32_t, Discovered> found;
    if (!socket.valid()) return {};
    socket.EnableBroadcast();
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
    // Room for the answers of a burst between two reads (the system caps it).
    const int receiveBuffer = 4 << 20;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const std::string probe = DiscoveryProbe();

    // Which answers count: every one after a broadcast asked for; otherwise those of the
    // addresses asked.
    std::unordered_set<std::uint32_t> wanted(request.unicast.begin(), request.unicast.end());
    std::vector<std::uint32_t> oneByOne;
    bool broadcast = request.broadcast;
    if (request.onLinkByBroadcast && !request.unicast.empty()) {
        const std::vector<Subnet> subnets = BroadcastSubnets();
        for (std::uint32_t a : request.unicast) {
            const bool onLink = std::any_of(subnets.begin(), subnets.end(),
                                            [a](const Subnet& s) { return s.Holds(a); });
            if (onLink)
                broadcast = true;
            else
                oneByOne.push_back(a);
        }
    } else {
        oneByOne = request.unicast;
    }
    const bool anyAnswer = request.broadcast;
    const std::size_t unicastCount = oneByOne.size();
    UnicastRounds unicast(std::move(oneByOne), request.unicastTries);
    if (request.progress) {
        request.progress->count = unicastCount;
        request.progress->probed = 0;
        request.progress->found = 0;
    }
    const auto answered = [&](std::uint32_t a) { return found.count(a) != 0; };

    const int rounds = std::max(1, request.rounds);
    const auto start = Clock::now();
    const auto window = std::chrono::milliseconds(std::max(1, request.windowMs));
    const auto tail = window / rounds;
    const auto interval =
        std::chrono::nanoseconds(1'000'000'000LL / std::max(1, request.ratePerSecond));
    int broadcastsSent = 0;
    Clock::time_point nextSend = start;
    Clock::time_point roundGate = start;  // a later round starts no sooner than this
    Clock::time_point lastSend = start;
    std::size_t probedOnce = 0;

    const auto drain = [&] {
        char buffer[kNetworkInfoReplySize + 1];
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) return;
            if (!IsNetworkInfoReply(static_cast<std::size_t>(n))) continue;
            const std::uint32_t sender = ntohl(from.sin_addr.s_addr);
            if (found.count(sender) || (!anyAnswer && !wanted.count(sender))) continue;
            const auto reply =
                NetworkInfoReply::Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (!reply) continue;
            Discovered d;
            d.address = AddressText(sender);
            d.identifier = IdentifierText(reply->identifier.data());
            d.netmask = Dotted(reply->address24);
            d.gateway = Dotted(reply->address28);
            d.model = HostTextForOutput(reply->text);
            found.emplace(sender, std::move(d));
            if (request.progress) ++request.progress->found;
        }
    };

    for (;;) {
        if ((request.stop && request.stop->load()) || stop.stop_requested()) break;
        auto now = Clock::now();
        // The broadcast: round k at k/rounds of the window.
        while (broadcast && broadcastsSent < rounds &&
               now >= start + window * broadcastsSent / rounds) {
            socket.SendCopies(probe, {kBroadcastAddress, request.port});
            ++broadcastsSent;
        }
        // The sweep: what is due at the pace. A wake-up that came late catches up on at most
        // 5 ms of the schedule at once; after a longer stall it goes on from now.
        if (nextSend < now - kCatchUp) nextSend = now - kCatchUp;
        while (!unicast.done() && now >= nextSend && now >= roundGate) {
            std::uint32_t address = 0;
            if (!unicast.Next(address, answered)) {
                if (unicast.done()) break;
                unicast.StartNextRound(answered);
                roundGate = std::max(now, start + window * unicast.pass() / rounds);
                continue;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(request.port);
            to.sin_addr.s_addr = htonl(address);
            // Not waited for: a send the kernel refuses now is tried in the next round.
            ::sendto(socket.fd(), probe.data(), probe.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
            lastSend = now;
            nextSend += interval;
            if (unicast.pass() == 0 && request.progress) request.progress->probed = ++probedOnce;
        }
        drain();
        const bool sending = !unicast.done() || (broadcast && broadcastsSent < rounds);
        const auto deadline = std::max(start + window, lastSend + tail);
        if (!sending && now >= deadline) break;
        // Sleep until the next thing to send or the deadline, woken by an answer.
        auto wake = deadline;
        if (broadcast && broadcastsSent < rounds)
            wake = std::min(wake, start + window * broadcastsSent / rounds);
        if (!unicast.done()) wake = std::min(wake, std::max(nextSend, roundGate));
        now = Clock::now();
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
        const auto bounded = std::clamp(wait, std::chrono::nanoseconds(0),
                                        std::chrono::nanoseconds(std::chrono::milliseconds(100)));
        timespec ts{static_cast<time_t>(bounded.count() / 1'000'000'000),
                    static_cast<long>(bounded.count() % 1'000'000'000)};
        pollfd fd{socket.fd(), POLLIN, 0};
        ::ppoll(&fd, 1, &ts, nullptr);
    }
    drain();
    std::vector<Discovered> out;
    out.reserve(found.size());
    for (auto& [address, d] : found) out.push_back(std::move(d));
    return out;
}

}  // namespace tavrin::ctl
