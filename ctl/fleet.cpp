#include "ctl/fleet.h"

#include <algorithm>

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
    // Hosts seen before and missing from this scan are asked too: they show as down.
    for (const auto& [address, status] : known_) targets.push_back(address);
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
        auto [it, made] = known_.try_emplace(targets[i]);
        const HostStatus& before = it->second;
        if (now.identifier.empty() && identifiers.count(targets[i]))
            now.identifier = identifiers[targets[i]];
        if (!made) {
            if (now.identifier.empty()) now.identifier = before.identifier;
            if (now.title.empty()) now.title = before.title;
            if (now.lastSeen == 0) now.lastSeen = before.lastSeen;
            now.firstSeen = before.firstSeen;
        }
        inventory_.Note(now.address, now.lastSeen);
        if (const std::int64_t first = inventory_.FirstSeen(now.address)) now.firstSeen = first;
        if (now.firstSeen == 0) now.firstSeen = now.lastSeen;
        it->second = now;
    }
    inventory_.Save();
    return results;
}

}  // namespace tavrin::ctl
