#pragma once
// A small owner of one IPv4 datagram socket, as every UDP exchange uses its own.
//
// What it promises for the limited broadcast: a datagram sent to 255.255.255.255 leaves
// through every usable interface (broadcast_interfaces.h: up, IPv4, broadcast-capable, not
// loopback, allowed by the interfaces setting), one copy each with the same bytes and the same
// destination, and needs no route (each copy names its interface with IP_PKTINFO). It is still
// one socket: the replies that come back on any interface are read from it, within the same
// waits, however many interfaces there are. Any other destination (the tests' loopback
// endpoints) is sent once, through the routing table.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct UdpEndpoint {
    std::string address = "255.255.255.255";  // programs always use the limited broadcast
    std::uint16_t port = 8992;
};

struct UdpReceived {
    long length = -1;  // byte count, -1 on time-out or error (also a datagram too long)
    std::string data;  // the bytes read (at most the requested size)
    std::string sender = "255.255.255.255";  // inet_ntoa of the sender; broadcast when none
};

class UdpSocket {
  public:
    UdpSocket();  // AF_INET, SOCK_DGRAM, IPPROTO_UDP; never bound explicitly
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool EnableBroadcast();
    bool SetSendTimeout(int ms);
    bool SetReceiveTimeout(int ms);
    // Sends all of data; false when no copy went out whole (for the limited broadcast also
    // when no interface is usable).
    bool SendTo(std::string_view data, const UdpEndpoint& to);
    // The same, telling how many copies went out whole and how many interfaces there were
    // (1 for a destination other than the limited broadcast).
    struct SendCount {
        int sent = 0;
        int interfaces = 0;
    };
    SendCount SendCopies(std::string_view data, const UdpEndpoint& to);
    // Reads one datagram of at most maxBytes within the receive time-out. A longer datagram
    // counts as an error (length -1), as the platform reports it.
    UdpReceived Receive(std::size_t maxBytes);
    // Reads one datagram waiting at most timeoutMs (poll); used by loops that keep reading
    // until a deadline.
    UdpReceived ReceiveWithin(std::size_t maxBytes, int timeoutMs);

  private:
    int fd_ = -1;
};

}  // namespace tavrin
