#include "broadcast_targets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

namespace tavrin::ctl {

std::vector<std::string> BroadcastTargets() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        // Worked out from address and mask: an address added without "brd" has none set.
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        const auto* m = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
        in_addr b{};
        b.s_addr = a->sin_addr.s_addr | ~m->sin_addr.s_addr;
        if (m->sin_addr.s_addr == 0xffffffffu) continue;  // a /32 has nobody to broadcast to
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &b, text, sizeof text) &&
            std::find(out.begin(), out.end(), text) == out.end())
            out.push_back(text);
    }
    freeifaddrs(list);
    return out;
}

}  // namespace tavrin::ctl
