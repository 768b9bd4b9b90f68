/*
 * Exchanges IPv4 datagrams through one descriptor that the constructor opens and the destructor
 * closes. Both ways of sending go through SendCopies, which sends once for an ordinary destination
 * and once per entry of BroadcastInterfaces() for 255.255.255.255. Both ways of receiving end in
 * ReadOne, either blocking under the socket's receive time-out or after poll has reported data. A
 * failed socket() shows only through valid() and through calls that report failure.
 * EnableBroadcast must succeed before a broadcast send, because the kernel refuses one without
 * SO_BROADCAST.
 */
#include "protocol/udp_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "protocol/broadcast_interfaces.h"

namespace tavrin {
namespace {

bool SetTimeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // The remainder goes in as microseconds: 1500 ms becomes 1 s and 500000 us. A value of 0 ms
    // means no time-out at all to the kernel, so the call may then block for good.
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// One recvfrom; MSG_TRUNC makes the kernel report the datagram's real length, so a longer
// one is told apart (the buffer still holds its first maxBytes).
UdpReceived ReadOne(int fd, std::size_t maxBytes, int flags) {
    UdpReceived got;
    std::string buffer(maxBytes, '\0');
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n;
    int interrupted = 0;
    do {
        // recvfrom overwrites the length, so each retry has to state the full size again.
        fromLength = sizeof from;
        n = recvfrom(fd, buffer.data(), buffer.size(), flags | MSG_TRUNC,
                     reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (n < 0 && errno == EINTR && ++interrupted < 8);
    if (n < 0) return got;

    char text[INET_ADDRSTRLEN] = {};
    if (from.sin_family == AF_INET && inet_ntop(AF_INET, &from.sin_addr, text, sizeof text))
        got.sender = text;
    // With maxBytes 200, an 88-byte datagram gives length 88, while a 260-byte one gives length -1
    // with its first 200 bytes in data and the sender filled in. An empty datagram gives length 0,
    // which differs from the -1 of a failure.
    const auto length = static_cast<std::size_t>(n);
    buffer.resize(std::min(length, maxBytes));
    got.data = std::move(buffer);
    got.length = length > maxBytes ? -1 : static_cast<long>(length);
    return got;
}

}  // namespace

UdpSocket::UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)) {}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

bool UdpSocket::EnableBroadcast() {
    const int on = 1;
    return valid() && setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool UdpSocket::SetSendTimeout(int ms) { return valid() && SetTimeout(fd_, SO_SNDTIMEO, ms); }

bool UdpSocket::SetReceiveTimeout(int ms) { return valid() && SetTimeout(fd_, SO_RCVTIMEO, ms); }

bool UdpSocket::SendTo(std::string_view data, const UdpEndpoint& to) {
    return SendCopies(data, to).sent > 0;
}

UdpSocket::SendCount UdpSocket::SendCopies(std::string_view data, const UdpEndpoint& to) {
    SendCount count;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port);
    if (inet_pton(AF_INET, to.address.c_str(), &address.sin_addr) != 1) return count;
    if (address.sin_addr.s_addr != htonl(INADDR_BROADCAST)) {
        // Set before the socket check, so the caller learns the number of interfaces even when
        // nothing can be sent.
        count.interfaces = 1;
        if (!valid()) return count;
        const ssize_t n = sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
        count.sent = n >= 0 && static_cast<std::size_t>(n) == data.size() ? 1 : 0;
        return count;
    }
    const std::vector<BroadcastInterface> interfaces = BroadcastInterfaces();
    count.interfaces = static_cast<int>(interfaces.size());
    if (!valid()) return count;
    for (const BroadcastInterface& interface : interfaces) {
        // The interface (and its address as the source) chosen per datagram: the kernel
        // sends a limited broadcast through it without looking for a route.
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(interface.index);
        inet_pton(AF_INET, interface.address.c_str(), &info.ipi_spec_dst);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof info)] = {};
        iovec part{const_cast<char*>(data.data()), data.size()};
        msghdr message{};
        message.msg_name = &address;
        message.msg_namelen = sizeof address;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        // The control buffer and its length must be in place before CMSG_FIRSTHDR, which returns
        // null when the length cannot hold a header.
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        const ssize_t n = sendmsg(fd_, &message, MSG_NOSIGNAL);
        // A copy that fails does not stop the rest: two of three going out gives sent 2,
        // interfaces 3, and SendTo reports true.
        if (n >= 0 && static_cast<std::size_t>(n) == data.size()) ++count.sent;
    }
    return count;
}

UdpReceived UdpSocket::Receive(std::size_t maxBytes) {
    if (!valid()) return {};
    return ReadOne(fd_, maxBytes, 0);
}

UdpReceived UdpSocket::ReceiveWithin(std::size_t maxBytes, int timeoutMs) {
    // Without a socket the wait still lasts its time (poll ignores a negative descriptor),
    // so a caller's read-until-deadline loop sleeps instead of spinning.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Worked out anew each round, so a signal that interrupts poll does not lengthen the total
        // wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // MSG_DONTWAIT because a datagram poll announced can still be discarded, for example on a
        // bad checksum; a blocking read would then wait past the deadline. In that case the result
        // is length -1 before the time is up.
        if (ready > 0) return ReadOne(fd_, maxBytes, MSG_DONTWAIT);
        if (ready == 0 || errno != EINTR || Clock::now() >= deadline) return {};
    }
}

}  // namespace tavrin
