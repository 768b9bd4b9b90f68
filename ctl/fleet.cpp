#include "ctl/fleet.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>

#include "protocol/host_range.h"

namespace tavrin::ctl {

Fleet::Fleet(FleetSource source, const LoginBook& logins, const ProbeLimits& limits,
             WorkerPool& pool, const std::string& inventory)
    : source_(std::move(source)),
      logins_(logins),
      limits_(limits),
      pool_(pool),
      inventory_(inventory) {}

HostStatus SweptSilent(const std::string& address, const ProbeLimits& limits) {
    HostStatus s;
    s.address = address;
    s.login = LoginState::kUnknown;
    s.error = "no answer to the sweep within " + std::to_string(limits.timeoutMs) + " ms";
    return s;
}

std::vector<std::uint32_t> SplitKnown(const std::vector<std::uint32_t>& addresses,
                                      const std::vector<std::string>& known) {
    std::unordered_set<std::uint32_t> knownSet;
    for (const std::string& text : known)
        if (const auto a = ParseAddress(text)) knownSet.insert(*a);
    std::vector<std::uint32_t> knownOnes;
    for (std::uint32_t a : addresses)
        if (knownSet.count(a)) knownOnes.push_back(a);
    return knownOnes;
}

std::vector<HostStatus> Fleet::Poll(const WorkerPool::Tick& tick, std::stop_token stop) {
    std::vector<std::uint32_t> direct = source_.addresses;
    // Known hosts of the scan's scope missing from it are asked too: they show as down until
    // an operator forgets them. The inventory is read again, so a host forgotten meanwhile by
    // another process is not asked; without one, the hosts this process saw.
    std::vector<std::string> known = logins_.Addresses();
    if (inventory_.enabled()) {
        inventory_.Reload();
        const std::set<std::uint32_t> ranges(source_.scanRanges.begin(), source_.scanRanges.end());
        for (const auto& [text, host] : inventory_.Hosts()) {
            known.push_back(text);
            if (const auto a = ParseAddress(text);
                a && source_.scans() && (source_.scanBroadcast || ranges.count(*a)))
                direct.push_back(*a);
        }
    } else {
        for (const auto& [address, status] : known_) {
            direct.push_back(address);
            known.push_back(AddressText(address));
        }
    }
    // Of the ranges given, the known hosts are rows whether they answer or not.
    const std::vector<std::uint32_t> knownSwept = SplitKnown(source_.sweep, known);
    std::sort(direct.begin(), direct.end());
    direct.erase(std::unique(direct.begin(), direct.end()), direct.end());

    std::vector<Discovered> scanned, swept;
    std::vector<std::function<void()>> finders;
    if (source_.scans())
        finders.push_back([&] {
            ScanRequest scan;
            scan.broadcast = source_.scanBroadcast;
            scan.unicast = source_.scanRanges;
            scan.onLinkByBroadcast = source_.onLinkByBroadcast;
            scan.windowMs = source_.windowMs;
            scan.ratePerSecond = source_.ratePerSecond;
            scan.port = source_.udpPort;
            scanned = Scan(scan, stop);
        });
    if (!source_.sweep.empty())
        finders.push_back([&] {
            ScanRequest sweep;
            sweep.broadcast = false;
            sweep.unicast = source_.sweep;
            sweep.onLinkByBroadcast = source_.onLinkByBroadcast;
            sweep.windowMs = limits_.timeoutMs;
            sweep.ratePerSecond = source_.ratePerSecond;
            sweep.port = source_.udpPort;
            sweep.progress = &sweepProgress_;
            swept = Scan(sweep, stop);
        });

    const auto probeAll = [&](const std::vector<std::uint32_t>& targets, std::size_t extra,
                              std::vector<HostStatus>& results) {
        results.resize(targets.size());
        pool_.Run(
            extra + targets.size(),
            [&](std::size_t i) {
                if (i < extra) return finders[i]();
                if (stop.stop_requested()) return;
                const std::string address = AddressText(targets[i - extra]);
                results[i - extra] = ProbeHost(address, logins_.For(address), limits_, stop);
            },
            tick);
    };
    std::map<std::uint32_t, HostStatus> asked;
    std::vector<HostStatus> directResults;
    probeAll(direct, finders.size(), directResults);
    for (std::size_t i = 0; i < direct.size(); ++i) asked[direct[i]] = std::move(directResults[i]);

    std::map<std::uint32_t, std::string> identifiers;
    std::vector<std::uint32_t> found;
    for (const std::vector<Discovered>* list : {&scanned, &swept})
        for (const Discovered& d : *list)
            if (const auto a = ParseAddress(d.address)) {
                identifiers[*a] = d.identifier;
                if (!asked.count(*a)) found.push_back(*a);
            }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<HostStatus> foundResults;
    if (!stop.stop_requested()) probeAll(found, 0, foundResults);
    // A stopped pass saw only part of the hosts, some of them as down: none of it is kept.
    if (stop.stop_requested()) return {};
    for (std::size_t i = 0; i < found.size(); ++i) asked[found[i]] = std::move(foundResults[i]);
    // Known hosts of the ranges that did not answer the sweep: down, after its probes.
    for (std::uint32_t a : knownSwept)
        if (!asked.count(a)) asked[a] = SweptSilent(AddressText(a), limits_);

    std::vector<std::uint32_t> targets;
    std::vector<HostStatus> results;
    for (auto& [address, status] : asked) {
        targets.push_back(address);
        results.push_back(std::move(status));
    }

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
