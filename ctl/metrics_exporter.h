#pragma once
// `serve`: a background poll of the fleet every interval, and a small HTTP server that
// answers GET /metrics with the last results (Prometheus text format). A scrape never waits
// for a poll: it renders what the last pass left.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ctl/fleet.h"
#include "ctl/metrics_text.h"
#include "protocol/stoppable_loop.h"

namespace tavrin::ctl {

inline constexpr int kDefaultPollIntervalMs = 15000;
inline constexpr const char* kDefaultListen = "127.0.0.1:9720";

class FleetPoller {
  public:
    FleetPoller(Fleet& fleet, int intervalMs);
    ~FleetPoller();  // stops and joins
    FleetPoller(const FleetPoller&) = delete;
    FleetPoller& operator=(const FleetPoller&) = delete;

    void Start();
    void Stop();      // wakes the wait, joins; a pass under way runs to its end
    void PollOnce();  // one pass (the thread's step; also driven by tests and benchmarks)

    std::string Metrics() const;  // the page for the last pass

  private:
    Fleet& fleet_;
    int intervalMs_;
    mutable std::mutex mutex_;  // guards hosts_ and totals_
    std::vector<HostStatus> hosts_;
    PollTotals totals_;
    StoppableLoop loop_;  // last: stopped before the fields above go
};

// "ADDR:PORT" (IPv4) -> the listening socket, or -1 with error set.
int ListenOn(const std::string& listen, std::string& error);

// Answers HTTP requests on listenFd until stopFd becomes readable. One request per
// connection, each bounded to a second; GET /metrics gets page(), / a pointer to it.
void ServeMetrics(int listenFd, int stopFd, const std::function<std::string()>& page);

}  // namespace tavrin::ctl
