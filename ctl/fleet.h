#pragma once
// The hosts tavrinctl watches and one pass over them: given addresses, the hosts of given
// ranges that answer a sweep or are known, and/or what a scan finds. Remembers when each host
// was first and last seen, so that a host that vanished from a scan stays listed as down.

#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "ctl/discovery.h"
#include "ctl/discovery_admission.h"
#include "ctl/host_status.h"
#include "ctl/inventory_file.h"
#include "ctl/target_selection.h"
#include "ctl/worker_pool.h"
#include "logins/login_book.h"

namespace tavrin::ctl {

using logins::LoginBook;

struct FleetSource {
    std::vector<std::uint32_t> addresses;  // asked directly
    // The addresses of the ranges given: swept first (the discovery probe, one window of the
    // probe time-out); those that answer are asked; those known (in the inventory, seen by
    // this process, or with a login of their own) that do not are rows too, down, not asked
    // again; the others are no rows.
    std::vector<std::uint32_t> sweep;
    int ratePerSecond = kDefaultProbeRate;
    bool onLinkByBroadcast = true;          // a directly attached range is swept by broadcast
    bool scanBroadcast = false;             // --scan
    std::vector<std::uint32_t> scanRanges;  // --range: probed by unicast discovery
    int windowMs = 3000;
    std::uint16_t udpPort = 8992;
    // How many hosts the scan and the sweep may add to the known ones (each checked first).
    int maxNewPerPass = kDefaultMaxNewHosts;
    int maxHosts = kDefaultMaxHosts;
    bool scans() const { return scanBroadcast || !scanRanges.empty(); }
    TargetScope scope() const;
};

// The row of a known host that did not answer a sweep.
HostStatus SweptSilent(const std::string& address, const ProbeLimits& limits);

class Fleet {
  public:
    // inventory: where first sightings are kept across runs ("" or "-": nowhere).
    Fleet(FleetSource source, const LoginBook& logins, const ProbeLimits& limits, WorkerPool& pool,
          const std::string& inventory = "");

    // One pass: the scan and the sweep (when asked) while the hosts given (and the known ones
    // of a scan's scope) are probed on the pool, then the hosts they found. Sorted by address. A
    // stop request ends the pass within about 100 ms: exchanges under way end, no host is asked any
    // more, and nothing of the pass is kept (the result is empty).
    std::vector<HostStatus> Poll(const WorkerPool::Tick& tick = {}, std::stop_token stop = {});

    // The sweep of the pass under way, for a progress display (any thread).
    const ScanProgress& sweepProgress() const { return sweepProgress_; }
    // The discovery answers left out of the passes so far, and of the last one (the polling
    // thread's; a stopped pass adds nothing).
    const DroppedAnswers& droppedTotal() const { return droppedTotal_; }
    const DroppedAnswers& droppedLast() const { return droppedLast_; }

  private:
    KnownHosts KnownNow();
    // The scan and the sweep of the pass, as tasks for the pool, filling the lists given.
    std::vector<std::function<void()>> Finders(std::vector<Discovered>& scanned,
                                               std::vector<Discovered>& swept,
                                               const std::stop_token& stop);
    // Probes the targets on the pool, the tasks `alongside` run with them.
    std::vector<HostStatus> ProbeAll(const std::vector<std::uint32_t>& targets,
                                     const std::vector<std::function<void()>>& alongside,
                                     const WorkerPool::Tick& tick, const std::stop_token& stop);
    // Fills in what a silent host was called and when it was seen; notes a host that answered.
    // keep: the host is remembered by this process (a new host that failed its probe is not).
    void Remember(std::uint32_t address, HostStatus& now, bool keep);

    FleetSource source_;
    const LoginBook& logins_;
    ProbeLimits limits_;
    WorkerPool& pool_;
    std::map<std::uint32_t, HostStatus> known_;  // by address, every host seen or given
    InventoryFile inventory_;
    ScanProgress sweepProgress_;
    DroppedAnswers droppedTotal_;
    DroppedAnswers droppedLast_;
};

}  // namespace tavrin::ctl
