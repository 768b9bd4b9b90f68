#include "patrol/host_roster.h"

#include <algorithm>

#include "protocol/host_range.h"

namespace tavrin::patrol {

HostRoster::HostRoster(std::vector<std::uint32_t> given)
    : discovering_(given.empty()), addresses_(std::move(given)) {
    for (std::uint32_t a : addresses_) texts_.push_back(AddressText(a));
}

bool HostRoster::Merge(const std::vector<std::string>& addresses) {
    if (!discovering_) return false;
    bool changed = false;
    for (const std::string& text : addresses) {
        const auto address = ParseAddress(text);
        if (!address) continue;
        const auto at = std::lower_bound(addresses_.begin(), addresses_.end(), *address);
        if (at != addresses_.end() && *at == *address) continue;
        texts_.insert(texts_.begin() + (at - addresses_.begin()), AddressText(*address));
        addresses_.insert(at, *address);
        changed = true;
    }
    return changed;
}

}  // namespace tavrin::patrol
