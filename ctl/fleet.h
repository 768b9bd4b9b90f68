#pragma once
// The hosts tavrinctl watches and one pass over them: given addresses, and/or what a scan
// finds. Remembers when each host was first and last seen, so that a host that vanished from
// a scan stays listed as down.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ctl/host_status.h"
#include "ctl/inventory_file.h"
#include "ctl/login_book.h"
#include "ctl/worker_pool.h"

namespace tavrin::ctl {

struct FleetSource {
    std::vector<std::uint32_t> addresses;   // asked directly
    bool scanBroadcast = false;             // --scan
    std::vector<std::uint32_t> scanRanges;  // --range: probed by unicast discovery
    int windowMs = 3000;
    std::uint16_t udpPort = 8992;
    bool scans() const { return scanBroadcast || !scanRanges.empty(); }
};

class Fleet {
  public:
    // inventory: where first sightings are kept across runs ("" or "-": nowhere).
    Fleet(FleetSource source, const LoginBook& logins, const ProbeLimits& limits, WorkerPool& pool,
          const std::string& inventory = "");

    // One pass: scan (when asked), then every host probed on the pool. Sorted by address.
    // A stop request ends the pass within about 100 ms: exchanges under way end, no host is
    // asked any more, and nothing of the pass is kept (the result is empty).
    std::vector<HostStatus> Poll(const WorkerPool::Tick& tick = {}, std::stop_token stop = {});

  private:
    FleetSource source_;
    const LoginBook& logins_;
    ProbeLimits limits_;
    WorkerPool& pool_;
    std::map<std::uint32_t, HostStatus> known_;  // by address, every host seen or given
    InventoryFile inventory_;
};

}  // namespace tavrin::ctl
