#pragma once
// The network interfaces that a limited broadcast (255.255.255.255) leaves through: every one
// that is up, has an IPv4 address, can broadcast and is not loopback, restricted by name by
// the interfaces setting (TAVRIN_INTERFACES, config key "interfaces": names separated by
// commas or spaces; unset or empty means all). No route is needed for any of them.

#include <ifaddrs.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct BroadcastInterface {
    std::string name;     // e.g. "eth0"
    unsigned index = 0;   // if_nametoindex
    std::string address;  // its first IPv4 address, the source of what is sent through it
};

inline constexpr const char* kInterfacesVariable = "TAVRIN_INTERFACES";
inline constexpr const char* kInterfacesKey = "interfaces";

// The names the setting allows, empty when it allows every interface.
std::vector<std::string> AllowedInterfaceNames();
std::vector<std::string> SplitInterfaceNames(std::string_view text);

// The usable interfaces of the machine now, in the system's order, each once.
std::vector<BroadcastInterface> BroadcastInterfaces();
// The same rule over a given address list (tests); allowed empty means all.
std::vector<BroadcastInterface> BroadcastInterfacesOf(const ifaddrs* list,
                                                      const std::vector<std::string>& allowed);

// One line for an operator when no interface is usable, naming the setting when it is set.
std::string NoBroadcastInterfaceLine();

}  // namespace tavrin
