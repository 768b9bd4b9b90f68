#pragma once
// Port 8992 of the simulated host: answers the discovery probe with a NetworkInfoReply,
// the liveness question and the three maintenance commands addressed to it.

#include <netinet/in.h>

#include <functional>
#include <set>
#include <string>

#include "hostsim/glib_handles.h"

namespace tavrin::hostsim {

struct UdpDatagram {
    std::string peer;  // "a.b.c.d:port"
    std::string data;
    std::string destination;  // the address it was sent to (255.255.255.255 for a broadcast)
};

class UdpResponder {
  public:
    // Decides the answer to one datagram; empty: no answer.
    using Handler = std::function<std::string(const UdpDatagram&)>;

    UdpResponder(Handler handler, int lateMs);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    // Binds address:port (0: any free port) with SO_REUSEADDR and SO_BROADCAST.
    // Returns the bound port, or -1 and error. Replaces an earlier socket.
    int Bind(const std::string& address, int port, std::string& error);
    void Close();
    const std::string& boundAddress() const { return address_; }

  private:
    struct Pending;
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data);
    static gboolean OnLate(gpointer data);
    void Receive();
    void SendTo(const std::string& data, const sockaddr_in& to);

    Handler handler_;
    int lateMs_ = 0;
    int fd_ = -1;
    std::string address_;
    SourceId watch_;
    std::set<Pending*> pending_;
};

}  // namespace tavrin::hostsim
