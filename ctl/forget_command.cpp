// `forget`: hosts removed from the known hosts, for good.

#include <cstdio>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/inventory_file.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {

int DoForget(const CtlOptions& o) {
    const HostList hosts = ParseHostTexts(o.hosts);
    if (!hosts.error.empty()) return Refuse(hosts.error);
    std::vector<std::string> addresses;
    for (std::uint32_t a : hosts.addresses) addresses.push_back(AddressText(a));
    InventoryFile inventory(InventoryOf(o));
    std::vector<std::string> forgotten;
    std::string error;
    if (!inventory.Forget(addresses, forgotten, error)) {
        std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
        return kExitTrouble;
    }
    for (const std::string& address : forgotten) std::printf("forgot %s\n", address.c_str());
    if (forgotten.empty()) std::fprintf(stderr, "tavrinctl: none of the hosts was known\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitTrouble;
    return forgotten.empty() ? kExitHostsFailed : kExitOk;
}

}  // namespace tavrin::ctl
