#include "ctl/fleet.h"

#include <algorithm>
#include <set>

#include "ctl/discovery.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {

Fleet::Fleet(FleetSource source, const LoginBook& logins, const ProbeLimits& limits,
             WorkerPool& pool, const std::string& inventory)
    : source_(std::move(source)),
      logins_(logins),
      limits_(limits),
      pool_(pool),
      inventory_(inventory) {}

std::vector<HostStatus> Fleet::Poll(const WorkerPool::Tick& tick, std::stop_token stop) {
    std::vector<std::uint32_t> targets = source_.addresses;
    std::map<std::uint32_t, std::string> identifiers;
    if (source_.scans()) {
        ScanRequest scan;
        scan.broadcast = source_.scanBroadcast;
        scan.unicast = source_.scanRanges;
        scan.windowMs = source_.windowMs;
        scan.port = source_.udpPort;
        for (const Discovered& d : Scan(scan, stop)) {
            if (const auto a = ParseAddress(d.address)) {
                targets.push_back(*a);
                identifiers[*a] = d.identifier;
            }
        }
    }
    // Known hosts of the scan's scope missing from it are asked too: they show as down until
    // an operator forgets them. The inventory is read again, so a host forgotten meanwhile by
    // another process is not asked; without one, the hosts this process saw.
    if (inventory_.enabled()) {
        inventory_.Reload();
        if (source_.scans()) {
            const std::set<std::uint32_t> ranges(source_.scanRanges.begin(),
                                                 source_.scanRanges.end());
            for (const auto& [text, host] : inventory_.Hosts())
                if (const auto a = ParseAddress(text);
                    a && (source_.scanBroadcast || ranges.count(*a)))
                    targets.push_back(*a);
        }
    } else {
        for (const auto& [address, status] : known_) targets.push_back(address);
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

    std::vector<HostStatus> results(targets.size());
    pool_.Run(
        targets.size(),
        [&](std::size_t i) {
            if (stop.stop_requested()) return;
            const std::string address = AddressText(targets[i]);
            results[i] = ProbeHost(address, logins_.For(address), limits_, stop);
        },
        tick);
    // A stopped pass saw only part of the hosts, some of them as down: none of it is kept.
    if (stop.stop_requested()) return {};

    for (std::size_t i = 0; i < targets.size(); ++i) {
        HostStatus& now = results[i];
        if (now.identifier.empty() && identifiers.count(targets[i]))
            now.identifier = identifiers[targets[i]];
        // What a silent host was called, and when it was seen: from this process' last pass,
        // else from the inventory (an exporter restarted while the host is down).
        auto [it, made] = known_.try_emplace(targets[i]);
        KnownHost before;
        if (!made) {
            before.identifier = it->second.identifier;
            before.title = it->second.title;
            before.model = it->second.model;
            before.lastSeen = it->second.lastSeen;
            before.firstSeen = it->second.firstSeen;
        }
        if (const auto kept = inventory_.Hosts().find(now.address);
            kept != inventory_.Hosts().end()) {
            const KnownHost& k = kept->second;
            if (before.identifier.empty()) before.identifier = k.identifier;
            if (before.title.empty()) before.title = k.title;
            if (before.model.empty()) before.model = k.model;
            before.lastSeen = std::max(before.lastSeen, k.lastSeen);
            if (k.firstSeen > 0 && (before.firstSeen == 0 || k.firstSeen < before.firstSeen))
                before.firstSeen = k.firstSeen;
        }
        if (now.identifier.empty()) now.identifier = before.identifier;
        if (now.title.empty()) now.title = before.title;
        if (now.model.empty()) now.model = before.model;
        if (now.lastSeen == 0) now.lastSeen = before.lastSeen;
        if (now.up()) {
            KnownHost names;
            names.identifier = now.identifier;
            names.title = now.title;
            names.model = now.model;
            inventory_.Note(now.address, now.lastSeen, names);
        }
        now.firstSeen = before.firstSeen > 0 ? before.firstSeen : now.lastSeen;
        it->second = now;
    }
    inventory_.Save();
    return results;
}

}  // namespace tavrin::ctl
