// udp_reply_flood: a flood of valid discovery replies from one machine, for the searcher's
// list benchmark. Runs in a rig host's namespace only (its own simulated host stopped): waits
// up to 15 s for one discovery probe on UDP 8992, then sends COUNT 88-byte replies to the
// probe's sender within SECONDS, each from a made-up source address FIRST, FIRST+1, ...
// (raw IPv4, so one machine looks like COUNT hosts). Bounded: it ends after the count. With
// "named", each reply also gives its made-up source as the replying host's address (offset
// 20), as a real host's reply does; otherwise that field is 0.0.0.0.
//   udp_reply_flood COUNT SECONDS FIRST [named]
#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "protocol/udp_messages.h"

int main(int argc, char** argv) {
    using namespace tavrin;
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "named")) {
        std::fprintf(stderr, "usage: udp_reply_flood COUNT SECONDS FIRST [named]\n");
        return 2;
    }
    const bool named = argc == 5;
    const long count = std::min(std::atol(argv[1]), 100000L);
    const double seconds = std::atof(argv[2]);
    in_addr first{};
    if (count <= 0 || seconds <= 0 || inet_pton(AF_INET, argv[3], &first) != 1) return 2;

    const int listen = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kUdpPort);
    const timeval wait{15, 0};
    setsockopt(listen, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (bind(listen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind 8992");
        return 1;
    }
    char probe[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    for (;;) {
        const ssize_t n = recvfrom(listen, probe, sizeof probe, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            std::fprintf(stderr, "udp_reply_flood: no probe within 15 s\n");
            return 1;
        }
        if (std::string(probe, static_cast<std::size_t>(n)) == DiscoveryProbe()) break;
    }

    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);  // IP_HDRINCL implied
    if (raw < 0) {
        std::perror("raw socket");
        return 1;
    }
    NetworkInfoReply info;
    const auto body = info.Encode();
    struct Packet {
        iphdr ip;
        udphdr udp;
        std::uint8_t data[kNetworkInfoReplySize];
    } packet{};
    packet.ip.version = 4;
    packet.ip.ihl = 5;
    packet.ip.ttl = 64;
    packet.ip.protocol = IPPROTO_UDP;
    packet.ip.tot_len = htons(sizeof packet);
    packet.ip.daddr = from.sin_addr.s_addr;
    packet.udp.source = htons(kUdpPort);
    packet.udp.dest = from.sin_port;
    packet.udp.len = htons(sizeof packet.udp + sizeof packet.data);
    packet.udp.check = 0;  // none: allowed for UDP over IPv4
    std::memcpy(packet.data, body.data(), body.size());

    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    for (long i = 0; i < count; ++i) {
        packet.ip.saddr = htonl(ntohl(first.s_addr) + static_cast<std::uint32_t>(i));
        if (named) std::memcpy(packet.data + 20, &packet.ip.saddr, 4);
        packet.ip.id = htons(static_cast<std::uint16_t>(i));
        if (sendto(raw, &packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from),
                   sizeof from) == static_cast<ssize_t>(sizeof packet))
            ++sent;
        // Paced evenly over the time given.
        std::this_thread::sleep_until(start +
                                      std::chrono::duration<double>(seconds * (i + 1) / count));
    }
    std::printf("udp_reply_flood: %ld of %ld replies sent to %s:%u in %.2f s\n", sent, count,
                inet_ntoa(from.sin_addr), ntohs(from.sin_port),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
