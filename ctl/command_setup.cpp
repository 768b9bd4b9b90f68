#include "ctl/command_setup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ctl/inventory_file.h"
#include "ctl/progress.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {

int Refuse(const std::string& error) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
    return kExitUsage;
}

int Prepare(const CtlOptions& o, Setup& setup, bool needsLogins) {
    HostList hosts = ParseHostTexts(o.hosts);
    if (!hosts.error.empty()) return Refuse(hosts.error);
    HostList ranges = ParseHostTexts(o.ranges);
    if (!ranges.error.empty()) return Refuse(ranges.error);
    setup.addresses = std::move(hosts.addresses);
    setup.ranges = std::move(ranges.addresses);
    if (!needsLogins) return kExitOk;
    if (!o.credentials.empty()) {
        std::string error;
        if (!setup.logins.ReadFile(o.credentials, error)) return Refuse(error);
    } else {
        setup.logins.ReadStore(o.store);
    }
    return kExitOk;
}

FleetSource SourceOf(const CtlOptions& o, const Setup& setup) {
    FleetSource source;
    source.addresses = setup.addresses;
    source.scanBroadcast = o.scan && !o.noBroadcast;
    source.scanRanges = setup.ranges;
    source.windowMs = o.windowMs;
    source.udpPort = o.limits.udpPort;
    return source;
}

ScanRequest ScanOf(const CtlOptions& o, const Setup& setup, bool broadcast) {
    ScanRequest scan;
    scan.broadcast = broadcast;
    scan.unicast = setup.ranges;
    scan.windowMs = o.windowMs;
    scan.port = o.limits.udpPort;
    return scan;
}

std::string InventoryOf(const CtlOptions& o) {
    return o.inventory.empty() ? DefaultInventoryPath() : o.inventory;
}

std::vector<Discovered> ScanWithProgress(const ScanRequest& request, WorkerPool& pool) {
    using Clock = std::chrono::steady_clock;
    std::vector<Discovered> found;
    Progress progress("scan");
    const double window = request.windowMs / 1000.0;
    const auto start = Clock::now();
    pool.Run(
        1, [&](std::size_t) { found = Scan(request); },
        [&](std::size_t, std::size_t) {
            const double gone = std::chrono::duration<double>(Clock::now() - start).count();
            char detail[32];
            std::snprintf(detail, sizeof detail, "%.1f/%.1f s", gone, window);
            progress.Show(std::min(1.0, gone / window), detail);
        });
    return found;
}

}  // namespace tavrin::ctl
