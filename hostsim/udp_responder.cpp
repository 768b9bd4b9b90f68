#include "hostsim/udp_responder.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "hostsim/socket_address.h"

namespace tavrin::hostsim {

struct UdpResponder::Pending {
    UdpResponder* owner = nullptr;
    std::string data;
    sockaddr_in to{};
    guint source = 0;
};

UdpResponder::UdpResponder(Handler handler, int lateMs)
    : handler_(std::move(handler)), lateMs_(lateMs) {}

UdpResponder::~UdpResponder() {
    for (Pending* p : pending_) {
        g_source_remove(p->source);
        delete p;
    }
    Close();
}

int UdpResponder::Bind(const std::string& address, int port, std::string& error) {
    const std::optional<sockaddr_in> where = SocketAddress(address, port, error);
    if (!where) return -1;
    sockaddr_in a = *where;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);  // to log where a datagram was sent
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = "UDP " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    Close();
    fd_ = fd;
    address_ = address;
    watch_.Reset(g_unix_fd_add(fd_, G_IO_IN, &UdpResponder::OnReadable, this));
    return ntohs(a.sin_port);
}

void UdpResponder::Close() {
    watch_.Reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

gboolean UdpResponder::OnReadable(gint, GIOCondition, gpointer data) {
    static_cast<UdpResponder*>(data)->Receive();
    return G_SOURCE_CONTINUE;
}

void UdpResponder::Receive() {
    for (int round = 0; round < 64; ++round) {
        char buffer[65536];
        sockaddr_in from{};
        iovec io{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &message, 0);
        if (n < 0) return;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        UdpDatagram d{std::string(text) + ":" + std::to_string(ntohs(from.sin_port)),
                      std::string(buffer, static_cast<std::size_t>(n)), ""};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                char to[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &info.ipi_addr, to, sizeof to);
                d.destination = to;
            }
        }
        std::string answer = handler_(d);
        if (answer.empty()) continue;
        if (lateMs_ <= 0) {
            SendTo(answer, from);
            continue;
        }
        auto* p = new Pending{this, std::move(answer), from, 0};
        p->source = g_timeout_add(static_cast<guint>(lateMs_), &UdpResponder::OnLate, p);
        pending_.insert(p);
    }
}

gboolean UdpResponder::OnLate(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    p->owner->pending_.erase(p);
    p->owner->SendTo(p->data, p->to);
    delete p;
    return G_SOURCE_REMOVE;
}

void UdpResponder::SendTo(const std::string& data, const sockaddr_in& to) {
    if (fd_ < 0) return;
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace tavrin::hostsim
