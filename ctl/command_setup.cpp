#include "ctl/command_setup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_set>

#include "ctl/discovery_admission.h"
#include "ctl/inventory_file.h"
#include "ctl/progress.h"
#include "logins/data_directory.h"
#include "protocol/broadcast_interfaces.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

// The words of a hosts file: addresses and ranges, '#' to the end of a line a comment.
bool ReadHostsFile(const std::string& path, std::vector<std::string>& texts, std::string& error) {
    std::ifstream file;
    if (path != "-") file.open(path);
    std::istream& in = path == "-" ? std::cin : file;
    if (!in) {
        error = "hosts file " + path + " cannot be read";
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        for (std::string word; words >> word;) texts.push_back(word);
    }
    return true;
}

// Adds the addresses of texts to `into` (each once, in order), refusing more than the cap.
bool AddHosts(const std::vector<std::string>& texts, std::unordered_set<std::uint32_t>& seen,
              std::vector<std::uint32_t>& into, std::string& error) {
    for (const std::string& text : texts) {
        const HostList one = ParseHostText(text);
        if (!one.error.empty()) {
            error = one.error;
            return false;
        }
        for (std::uint32_t a : one.addresses) {
            if (!seen.insert(a).second) continue;
            if (seen.size() > kMaxAddresses) {
                error = "more than " + std::to_string(kMaxAddresses) +
                        " addresses in all (four /16); split the work";
                return false;
            }
            into.push_back(a);
        }
    }
    return true;
}

// A broadcast with no interface to leave through finds nobody: said before anything is sent,
// instead of an empty result. With nothing else to ask the command ends there.
int CheckBroadcast(const CtlOptions& o, const Setup& setup) {
    const bool broadcasts = !o.noBroadcast && (o.command == "scan" || o.scan);
    if (!broadcasts || !BroadcastInterfaces().empty()) return kExitOk;
    std::string line = NoBroadcastInterfaceLine();
    line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    const bool others = !setup.addresses.empty() || !setup.sweep.empty() || !setup.ranges.empty() ||
                        !o.retryFailed.empty();
    if (!others) {
        std::fprintf(stderr, "tavrinctl: %s\n", line.c_str());
        return kExitTrouble;
    }
    std::fprintf(stderr, "tavrinctl: %s; %s\n", line.c_str(),
                 o.command == "serve"
                     ? "serving the hosts and ranges given, the broadcast tried again every pass"
                     : "going on with the hosts and ranges given");
    return kExitOk;
}

}  // namespace

int Refuse(const std::string& error) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
    return kExitUsage;
}

std::string SearcherStorePath() { return logins::DataDirectory() + "/nothing.db"; }

int Prepare(const CtlOptions& o, Setup& setup, bool needsLogins) {
    std::string error;
    std::vector<std::string> texts = o.hosts;
    if (!o.hostsFile.empty() && !ReadHostsFile(o.hostsFile, texts, error)) return Refuse(error);
    std::vector<std::string> single, ranges;
    for (const std::string& text : texts) (IsRangeText(text) ? ranges : single).push_back(text);
    std::unordered_set<std::uint32_t> seen;
    if (!AddHosts(single, seen, setup.addresses, error) ||
        !AddHosts(ranges, seen, setup.sweep, error) ||
        !AddHosts(o.ranges, seen, setup.ranges, error))
        return Refuse(error);
    if (const int rc = CheckBroadcast(o, setup)) return rc;
    if (!needsLogins) return kExitOk;
    if (!o.credentials.empty()) {
        if (!setup.logins.ReadFile(o.credentials, error)) return Refuse(error);
        return kExitOk;
    }
    // The store given, else the one in the current directory, else the menu's searcher's.
    std::vector<std::string> looked;
    if (!o.store.empty()) {
        looked.push_back(o.store);
    } else {
        const logins::LoginStore store = logins::ChooseLoginStore(logins::DataDirectory());
        if (store.path != "./nothing.db") looked.push_back("./nothing.db");
        looked.push_back(store.path);
        setup.storeNote = logins::LoginStoreNote(store, "--store " + store.other);
    }
    setup.logins.ReadStore(looked.back());
    if (setup.logins.empty()) {
        std::string where;
        for (const std::string& path : looked) where += (where.empty() ? "" : ", then ") + path;
        setup.loginsNote = "no logins found (looked in " + where +
                           "); hosts are asked without one (--credentials FILE gives them)";
    }
    return kExitOk;
}

void NoteLogins(const Setup& setup) {
    if (!setup.storeNote.empty()) std::fprintf(stderr, "tavrinctl: %s\n", setup.storeNote.c_str());
    if (!setup.loginsNote.empty())
        std::fprintf(stderr, "tavrinctl: %s\n", setup.loginsNote.c_str());
}

FleetSource SourceOf(const CtlOptions& o, const Setup& setup) {
    FleetSource source;
    source.addresses = setup.addresses;
    source.sweep = setup.sweep;
    source.ratePerSecond = o.rate;
    source.onLinkByBroadcast = !o.noBroadcast;
    source.scanBroadcast = o.scan && !o.noBroadcast;
    source.scanRanges = setup.ranges;
    source.windowMs = o.windowMs;
    source.udpPort = o.limits.udpPort;
    source.maxNewPerPass = o.maxNewPerPass;
    source.maxHosts = o.maxHosts;
    return source;
}

ScanRequest ScanOf(const CtlOptions& o, const Setup& setup, bool broadcast) {
    ScanRequest scan;
    scan.broadcast = broadcast;
    scan.unicast = setup.ranges;
    scan.onLinkByBroadcast = !o.noBroadcast;
    scan.windowMs = o.windowMs;
    scan.ratePerSecond = o.rate;
    scan.port = o.limits.udpPort;
    return scan;
}

std::string InventoryOf(const CtlOptions& o) {
    if (!o.inventory.empty()) return o.inventory;
    std::string path = DefaultInventoryPath();
    if (path.empty())
        std::fprintf(stderr,
                     "tavrinctl: no home directory for the inventory; known hosts are not kept "
                     "(--inventory FILE keeps them)\n");
    return path;
}

std::vector<Discovered> ScanWithProgress(ScanRequest request, WorkerPool& pool,
                                         const std::function<void()>& tick) {
    using Clock = std::chrono::steady_clock;
    std::vector<Discovered> found;
    ScanProgress counts;
    request.progress = &counts;
    Progress progress("scan");
    const double window = request.windowMs / 1000.0;
    const auto start = Clock::now();
    pool.Run(
        1, [&](std::size_t) { found = Scan(request); },
        [&](std::size_t, std::size_t) {
            if (tick) tick();
            const double gone = std::chrono::duration<double>(Clock::now() - start).count();
            const std::size_t count = counts.count, probed = counts.probed;
            std::string detail;
            if (count > 0 && probed < count) {
                detail = ProbedText(probed, count, counts.found);
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "%.1f s, %zu found", gone, counts.found.load());
                detail = text;
            }
            progress.Show(count > 0 ? static_cast<double>(probed) / static_cast<double>(count)
                                    : std::min(1.0, gone / window),
                          detail);
        });
    return found;
}

std::vector<HostStatus> PollWithProgress(Fleet& fleet, const char* what) {
    Progress progress(what);
    const ScanProgress& sweep = fleet.sweepProgress();
    std::vector<HostStatus> hosts = fleet.Poll([&](std::size_t done, std::size_t count) {
        const std::size_t swept = sweep.probed, addresses = sweep.count;
        if (addresses > 0 && swept < addresses)
            progress.Show(static_cast<double>(swept) / static_cast<double>(addresses),
                          "sweep " + ProbedText(swept, addresses, sweep.found));
        else
            progress.Count(done, count);
    });
    if (fleet.droppedLast().total() > 0)
        std::fprintf(stderr, "tavrinctl: %s\n", DroppedText(fleet.droppedLast()).c_str());
    return hosts;
}

}  // namespace tavrin::ctl
