/*
 * Lists the interfaces a broadcast can leave through by filtering the system's address list, and
 * splits the setting that narrows them by name. BroadcastInterfaces fetches the list, has
 * BroadcastInterfacesOf filter it, frees it and then drops entries without an index. The result
 * holds copies of names and addresses, so nothing in it points into the freed list.
 */
#include "protocol/broadcast_interfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "protocol/program_settings.h"

namespace tavrin {

std::vector<std::string> SplitInterfaceNames(std::string_view text) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = text.find_first_of(", \t", i);
        // Without a further separator end is npos, and npos - i is still large enough for substr
        // to take the rest. "eth0, eth1" gives "eth0", an empty piece between comma and space that
        // is skipped, then "eth1".
        const std::string_view name = text.substr(i, end - i);
        if (!name.empty()) names.emplace_back(name);
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return names;
}

std::vector<std::string> AllowedInterfaceNames() {
    const auto value = SettingValue(kInterfacesVariable, kInterfacesKey);
    // An unset setting and one of separators alone both give an empty list, which the filter takes
    // as no restriction.
    return value ? SplitInterfaceNames(*value) : std::vector<std::string>{};
}

std::vector<BroadcastInterface> BroadcastInterfacesOf(const ifaddrs* list,
                                                      const std::vector<std::string>& allowed) {
    std::vector<BroadcastInterface> out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs can list an interface without an address, so the pointer is tested before its
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        const unsigned flags = a->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) continue;
        const std::string name = a->ifa_name;
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            continue;
        // One entry per interface: further addresses of the same one add nothing.
        if (std::any_of(out.begin(), out.end(),
                        [&](const BroadcastInterface& i) { return i.name == name; }))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        out.push_back({name, if_nametoindex(a->ifa_name), text});
    }
    return out;
}

std::vector<BroadcastInterface> BroadcastInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    auto out = BroadcastInterfacesOf(list, AllowedInterfaceNames());
    freeifaddrs(list);
    // An interface that went away meanwhile has no index to send through.
    std::erase_if(out, [](const BroadcastInterface& i) { return i.index == 0; });
    return out;
}

std::string NoBroadcastInterfaceLine() {
    std::string line =
        "No network interface to broadcast on (none up with IPv4 and broadcast, loopback aside";
    const auto value = SettingValue(kInterfacesVariable, kInterfacesKey);
    if (value && !SplitInterfaceNames(*value).empty()) {
        line += ", among the ones named by the interfaces setting: ";
        line += *value;
    }
    line += ")";
    return line;
}

}  // namespace tavrin
