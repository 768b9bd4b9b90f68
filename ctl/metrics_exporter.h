#pragma once
// `serve`: a background poll of the fleet every interval (a pass starts one interval after the
// last one started), and a small HTTP server that answers GET and HEAD for /metrics (every
// host) and /probe?target=ADDRESS (one host, as Prometheus' blackbox exporter does) with the
// last results (Prometheus text format). A scrape renders what the last pass left; only one
// that comes before the first pass has ended waits for it, within the scrape's time-out, so
// that an exporter that has just started does not answer with its hosts missing.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ctl/fleet.h"
#include "ctl/http_request.h"
#include "ctl/metrics_text.h"
#include "protocol/stoppable_loop.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {

inline constexpr int kDefaultPollIntervalMs = 15000;
inline constexpr const char* kDefaultListen = "127.0.0.1:9720";

class FleetPoller {
  public:
    FleetPoller(Fleet& fleet, int intervalMs, MetricsOptions options = {});
    ~FleetPoller();  // stops and joins
    FleetPoller(const FleetPoller&) = delete;
    FleetPoller& operator=(const FleetPoller&) = delete;

    void Start();
    void Stop();  // wakes the wait, ends a pass under way (its exchanges stop), joins
    // One pass (the thread's step; also driven by tests and benchmarks). A stopped pass
    // leaves the last results as they were.
    void PollOnce(std::stop_token stop = {});

    // Thread-safe; called on the serving thread.
    std::string Metrics() const;  // the page for the last pass
    // Readable once the first pass has ended (and from then on), for ServeMetrics.
    int FirstPassFd() const { return firstPassRead_.get(); }
    // One host's series from the last pass; nothing when the target is none of its hosts.
    std::optional<std::string> ProbeMetrics(const std::string& target) const;
    // The last pass's hosts; nothing before the first pass has ended.
    std::optional<std::vector<HostStatus>> Hosts() const;

  private:
    Fleet& fleet_;
    int intervalMs_;
    MetricsOptions options_;
    mutable std::mutex mutex_;  // guards hosts_ and totals_
    std::vector<HostStatus> hosts_;
    PollTotals totals_;
    UniqueFd firstPassRead_, firstPassWrite_;  // a pipe: one byte once the first pass ended
    StoppableLoop loop_;                       // last: stopped before the fields above go
};

// "ADDR:PORT" (IPv4) -> the listening socket, or -1 with error set.
int ListenOn(const std::string& listen, std::string& error);

// What the server answers with: the pages, rendered on the serving thread.
struct MetricsPages {
    std::function<std::string()> metrics;
    std::function<std::optional<std::string>(const std::string& target)> probe;
    // Readable once the pages say something (the first pass ended); until then a request for
    // a page waits for it (ServeLimits). -1: the pages are ready at once.
    int readyFd = -1;
    // When set, asked first about every request, before it may wait: an answer of its own (a
    // refusal, another page), or nothing for the server to answer as above.
    std::function<std::optional<HttpReply>(const HttpRequest& request)> front = nullptr;
};

class TlsServer;

// The server's bounds: what one client can hold of it.
struct ServeLimits {
    std::size_t maxClients = 64;  // connections at once; a new one beyond closes the oldest
                                  // that has not finished its request head
    int headDeadlineMs = 2000;    // from the connection to the end of its request head
    int sendDeadlineMs = 5000;    // for the whole answer once the head is in
    // How long a request for a page waits for readyFd before it gets what there is: the
    // scrape's own time-out (Prometheus' X-Prometheus-Scrape-Timeout-Seconds header) less
    // scrapeTimeoutMarginMs, as the blackbox exporter counts it, at most maxReadyWaitMs;
    // readyWaitMs for a request without that header.
    int readyWaitMs = 10000;
    int scrapeTimeoutMarginMs = 500;
    int maxReadyWaitMs = 120000;
};

// Answers HTTP requests on listenFd until stopFd becomes readable, on the calling thread:
// one poll() over the listener, stopFd and every client, so no client holds up another or
// the stop (it returns within the poll's slice, 250 ms, whatever the clients do). One request
// per connection; a client that does not finish its head in time, or does not take its answer,
// is closed. A request for a page while pages.readyFd is not readable is answered when it
// becomes readable or when the request's wait ends (ServeLimits), whichever comes first;
// pages.front is asked before that, so what it answers (a refusal) never waits. With tls,
// every connection speaks TLS; its handshake counts in the head's time.
void ServeMetrics(int listenFd, int stopFd, const MetricsPages& pages,
                  const ServeLimits& limits = ServeLimits{}, const TlsServer* tls = nullptr);

}  // namespace tavrin::ctl
