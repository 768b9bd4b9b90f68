#include "ctl/discovery.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "ctl/host_status.h"
#include "protocol/host_code_page.h"
#include "protocol/host_range.h"
#include "protocol/text_codec.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;

std::string Dotted(const std::array<std::uint8_t, 4>& a) {
    return std::to_string(a[0]) + '.' + std::to_string(a[1]) + '.' + std::to_string(a[2]) + '.' +
           std::to_string(a[3]);
}

}  // namespace

std::vector<Discovered> Scan(const ScanRequest& request, std::stop_token stop) {
    UdpSocket socket;
    std::map<std::uint32_t, Discovered> found;
    if (!socket.valid()) return {};
    socket.EnableBroadcast();
    const std::string probe = DiscoveryProbe();
    std::vector<UdpEndpoint> targets;
    // The limited broadcast leaves through every usable interface (the socket sends one copy
    // per interface), as the searcher's discovery does.
    if (request.broadcast) targets.push_back({kBroadcastAddress, request.port});
    for (std::uint32_t a : request.unicast) targets.push_back({AddressText(a), request.port});

    const int rounds = std::max(1, request.rounds);
    const auto start = Clock::now();
    const auto window = std::chrono::milliseconds(request.windowMs);
    const auto deadline = start + window;
    int sent = 0;
    const auto readUntil = [&](Clock::time_point until) {
        for (;;) {
            const auto now = Clock::now();
            if (now >= until || stop.stop_requested()) return;
            // In slices, so a stop request is seen soon.
            const int waitMs = std::min(
                100,
                static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
                    1);
            const UdpReceived got = socket.ReceiveWithin(kNetworkInfoReplySize + 1, waitMs);
            if (got.length < 0 || !IsNetworkInfoReply(static_cast<std::size_t>(got.length)))
                continue;
            const auto reply = NetworkInfoReply::Decode(got.data);
            const auto sender = ParseAddress(got.sender);
            if (!reply || !sender || found.count(*sender)) continue;
            Discovered d;
            d.address = got.sender;
            d.identifier = IdentifierText(reply->identifier.data());
            d.netmask = Dotted(reply->address24);
            d.gateway = Dotted(reply->address28);
            d.model = HostToUtf8ForDisplay(reply->text);
            found.emplace(*sender, std::move(d));
        }
    };
    while (sent < rounds && !stop.stop_requested()) {
        // Round k goes out at k/rounds of the window; answers are read between the sends.
        for (const UdpEndpoint& to : targets) {
            socket.SendTo(probe, to);
            // Answers are drained between bursts, so a wide range does not overflow the socket.
            if ((&to - targets.data()) % 256 == 255)
                readUntil(Clock::now() + std::chrono::milliseconds(1));
        }
        ++sent;
        readUntil(sent < rounds ? start + window * sent / rounds : deadline);
    }
    std::vector<Discovered> out;
    out.reserve(found.size());
    for (auto& [address, d] : found) out.push_back(std::move(d));
    return out;
}

}  // namespace tavrin::ctl
