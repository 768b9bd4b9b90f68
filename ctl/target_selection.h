#pragma once
// Which hosts a command takes, one rule for status, export, serve and run: the addresses given,
// the known hosts of the ranges swept and of a scan's scope, and then what the sweep and the
// scan find. Plain data in and out, so every case is tested without a network.

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/discovery.h"

namespace tavrin::ctl {

// What the command line asks for.
struct TargetScope {
    std::vector<std::uint32_t> addresses;   // given one by one: always asked
    std::vector<std::uint32_t> sweep;       // the addresses of the ranges given
    bool scanBroadcast = false;             // --scan
    std::vector<std::uint32_t> scanRanges;  // --range
    // status, export, serve: the known hosts of a scan's scope (in the inventory or with a
    // login of their own) are asked too, so one that is silent is a row (down). run acts only on
    // the hosts that answer.
    bool asksKnownOfScan = true;
    bool scans() const { return scanBroadcast || !scanRanges.empty(); }
};

// The hosts known before the pass.
struct KnownHosts {
    std::vector<std::string> ownLogins;  // addresses with a login of their own
    std::vector<std::string> inventory;  // the inventory's hosts
    std::vector<std::uint32_t> seen;     // this process' earlier passes (no inventory): asked
};

struct Targets {
    std::vector<std::uint32_t> ask;  // asked whatever the sweep and the scan find; sorted, once
    // The known hosts of the ranges swept, in the sweep's order: a row (down, not asked) when
    // they do not answer the sweep.
    std::vector<std::uint32_t> knownSwept;
};

Targets ResolveTargets(const TargetScope& scope, const KnownHosts& known);

// Of the hosts a sweep or a scan found, those not in `asked` (sorted): sorted, each once.
std::vector<std::uint32_t> NewlyFound(const std::vector<Discovered>& found,
                                      const std::vector<std::uint32_t>& asked);

// The known hosts of the ranges that are not in `answered` (sorted), in the sweep's order.
std::vector<std::uint32_t> SilentKnown(const Targets& targets,
                                       const std::vector<std::uint32_t>& answered);

}  // namespace tavrin::ctl
