// `serve`: the Prometheus exporter until SIGTERM or SIGINT.

#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/metrics_exporter.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {

int DoServe(const CtlOptions& o) {
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    std::string error;
    // The signals that end the exporter are read from a descriptor, so every thread started
    // below inherits them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const UniqueFd stopFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    const UniqueFd listenFd(ListenOn(o.listen, error));
    if (!listenFd.valid()) {
        std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
        return error.rfind("malformed", 0) == 0 ? kExitUsage : kExitTrouble;
    }
    if (!stopFd.valid()) {
        std::fprintf(stderr, "tavrinctl: no signal descriptor\n");
        return kExitTrouble;
    }
    WorkerPool pool(static_cast<std::size_t>(o.parallel));
    Fleet fleet(SourceOf(o, setup), setup.logins, o.limits, pool, InventoryOf(o));
    MetricsOptions metrics;
    metrics.version = TAVRIN_VERSION;
    metrics.expectedStorage = o.expectedStorage;
    FleetPoller poller(fleet, o.intervalSeconds * 1000, metrics);
    std::fprintf(stderr, "tavrinctl: serving http://%s/metrics, polling every %d s\n",
                 o.listen.c_str(), o.intervalSeconds);
    std::fflush(stderr);
    poller.Start();
    ServeMetrics(listenFd.get(), stopFd.get(),
                 {[&] { return poller.Metrics(); },
                  [&](const std::string& target) { return poller.ProbeMetrics(target); }});
    poller.Stop();
    return kExitOk;
}

}  // namespace tavrin::ctl
