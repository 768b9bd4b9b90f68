#include "ctl/fleet.h"

#include <algorithm>
#include <functional>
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

TargetScope FleetSource::scope() const {
    TargetScope scope;
    scope.addresses = addresses;
    scope.sweep = sweep;
    scope.scanBroadcast = scanBroadcast;
    scope.scanRanges = scanRanges;
    return scope;
}

// The known hosts now. The inventory is read again, so a host forgotten meanwhile by another
// process is not asked; without one, the hosts this process saw.
KnownHosts Fleet::KnownNow() {
    KnownHosts known;
    known.ownLogins = logins_.Addresses();
    if (inventory_.enabled()) {
        inventory_.Reload();
        for (const auto& [text, host] : inventory_.Hosts()) known.inventory.push_back(text);
    } else {
        for (const auto& [address, status] : known_) known.seen.push_back(address);
    }
    return known;
}

std::vector<std::function<void()>> Fleet::Finders(std::vector<Discovered>& scanned,
                                                  std::vector<Discovered>& swept,
                                                  const std::stop_token& stop) {
    std::vector<std::function<void()>> finders;
    ScanRequest request;
    request.onLinkByBroadcast = source_.onLinkByBroadcast;
    request.ratePerSecond = source_.ratePerSecond;
    request.port = source_.udpPort;
    if (source_.scans()) {
        ScanRequest scan = request;
        scan.broadcast = source_.scanBroadcast;
        scan.unicast = source_.scanRanges;
        scan.windowMs = source_.windowMs;
        finders.push_back([scan, &scanned, stop] { scanned = Scan(scan, stop); });
    }
    if (!source_.sweep.empty()) {
        ScanRequest sweep = request;
        sweep.broadcast = false;
        sweep.unicast = source_.sweep;
        sweep.windowMs = limits_.timeoutMs;
        sweep.progress = &sweepProgress_;
        finders.push_back([sweep, &swept, stop] { swept = Scan(sweep, stop); });
    }
    return finders;
}

std::vector<HostStatus> Fleet::ProbeAll(const std::vector<std::uint32_t>& targets,
                                        const std::vector<std::function<void()>>& alongside,
                                        const WorkerPool::Tick& tick, const std::stop_token& stop) {
    std::vector<HostStatus> results(targets.size());
    const std::size_t extra = alongside.size();
    pool_.Run(
        extra + targets.size(),
        [&](std::size_t i) {
            if (i < extra) return alongside[i]();
            if (stop.stop_requested()) return;
            const std::string address = AddressText(targets[i - extra]);
            results[i - extra] = ProbeHost(address, logins_.For(address), limits_, stop);
        },
        tick);
    return results;
}

std::vector<HostStatus> Fleet::Poll(const WorkerPool::Tick& tick, std::stop_token stop) {
    const KnownHosts known = KnownNow();
    const Targets targets = ResolveTargets(source_.scope(), known);
    std::vector<Discovered> scanned, swept;
    std::map<std::uint32_t, HostStatus> asked;
    {
        std::vector<HostStatus> results =
            ProbeAll(targets.ask, Finders(scanned, swept, stop), tick, stop);
        for (std::size_t i = 0; i < targets.ask.size(); ++i)
            asked[targets.ask[i]] = std::move(results[i]);
    }
    std::vector<Discovered> found = std::move(scanned);
    found.insert(found.end(), swept.begin(), swept.end());
    // What the scan and the sweep found that is not known: checked cheaply and capped before
    // any is asked in full, so a flood of made-up answers costs neither time nor rows.
    AdmissionLimits admission;
    admission.maxNewPerPass = source_.maxNewPerPass;
    admission.maxHosts = source_.maxHosts;
    admission.checkMs = std::max(1, limits_.timeoutMs / 2);
    admission.httpPort = limits_.httpPort;
    admission.udpPort = limits_.udpPort;
    std::unordered_set<std::uint32_t> knownBefore(known.seen.begin(), known.seen.end());
    for (const std::string& text : known.inventory)
        if (const auto a = ParseAddress(text)) knownBefore.insert(*a);
    Admitted more;
    if (!stop.stop_requested())
        more = AdmitNewHosts(found, targets.ask, knownBefore.size(), admission, stop);
    std::vector<HostStatus> moreResults;
    if (!stop.stop_requested()) moreResults = ProbeAll(more.hosts, {}, tick, stop);
    // A stopped pass saw only part of the hosts, some of them as down: none of it is kept.
    if (stop.stop_requested()) return {};
    droppedLast_ = more.dropped;
    droppedTotal_ += more.dropped;
    for (std::size_t i = 0; i < more.hosts.size(); ++i)
        asked[more.hosts[i]] = std::move(moreResults[i]);
    // Known hosts of the ranges that did not answer the sweep: down, after its probes.
    std::vector<std::uint32_t> answered;
    for (const auto& [address, status] : asked) answered.push_back(address);
    for (std::uint32_t a : SilentKnown(targets, answered))
        asked[a] = SweptSilent(AddressText(a), limits_);

    std::map<std::uint32_t, std::string> identifiers;
    for (const Discovered& d : found)
        if (const auto a = ParseAddress(d.address)) identifiers[*a] = d.identifier;
    std::vector<HostStatus> results;
    results.reserve(asked.size());
    for (auto& [address, status] : asked) {
        if (status.identifier.empty() && identifiers.count(address))
            status.identifier = identifiers[address];
        const bool fresh = std::binary_search(more.hosts.begin(), more.hosts.end(), address);
        Remember(address, status, !fresh || status.up() || known_.count(address));
        results.push_back(std::move(status));
    }
    inventory_.Save();
    return results;
}

void Fleet::Remember(std::uint32_t address, HostStatus& now, bool keep) {
    // What a silent host was called, and when it was seen: from this process' last pass, else
    // from the inventory (an exporter restarted while the host is down).
    std::map<std::uint32_t, HostStatus> passing;
    auto [it, made] = (keep ? known_ : passing).try_emplace(address);
    KnownHost before;
    if (!made) {
        before.identifier = it->second.identifier;
        before.title = it->second.title;
        before.model = it->second.model;
        before.lastSeen = it->second.lastSeen;
        before.firstSeen = it->second.firstSeen;
    }
    if (const auto kept = inventory_.Hosts().find(now.address); kept != inventory_.Hosts().end()) {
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

}  // namespace tavrin::ctl
