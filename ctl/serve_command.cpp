// `serve`: the Prometheus exporter until SIGTERM or SIGINT.

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/metrics_exporter.h"
#include "ctl/picture_poller.h"
#include "ctl/snapshot_scale.h"
#include "ctl/stop_signals.h"
#include "ctl/tls_server.h"
#include "ctl/web_access.h"
#include "ctl/web_config.h"
#include "ctl/web_monitor.h"
#include "protocol/host_range.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {
namespace {

// ":PORT" (every interface) and "NAME:PORT" (the name's first IPv4 address) as the exporter's
// "A.B.C.D:PORT"; what is neither is handed on as given, for the exporter to refuse.
bool ListenAddress(const std::string& listen, std::string& out, std::string& error) {
    out = listen;
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return true;
    const std::string host = listen.substr(0, colon), port = listen.substr(colon);
    if (host.empty()) {
        out = "0.0.0.0" + port;
        return true;
    }
    if (ParseAddress(host) || host.find_first_not_of("0123456789.") == std::string::npos)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        error = "listen host '" + host.substr(0, 64) + "' has no IPv4 address";
        return false;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    out = AddressText(ntohl(in->sin_addr.s_addr)) + port;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

int DoServe(const CtlOptions& o) {
    // The signals that end the exporter are read from a descriptor, so every thread started
    // below inherits them blocked. Taken first: a stop while the logins are read (a store
    // takes a while to open) then ends the exporter as any other stop does, with status 0.
    const StopSignals stopSignals;
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    std::string error;
    std::string listen;
    if (!ListenAddress(o.listen, listen, error)) return Refuse(error);
    WebConfig web;
    if (!o.webConfigFile.empty())
        if (error = ReadWebConfig(o.webConfigFile, web); !error.empty()) return Refuse(error);
    std::unique_ptr<TlsServer> tls;
    if (web.tls() && !(tls = TlsServer::Load(web, error))) return Refuse(error);
    const UniqueFd listenFd(ListenOn(listen, error));
    if (!listenFd.valid()) {
        std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
        return error.rfind("malformed", 0) == 0 ? kExitUsage : kExitTrouble;
    }
    if (!stopSignals.valid()) {
        std::fprintf(stderr, "tavrinctl: no signal descriptor\n");
        return kExitTrouble;
    }
    NoteLogins(setup);
    WorkerPool pool(static_cast<std::size_t>(o.parallel));
    Fleet fleet(SourceOf(o, setup), setup.logins, o.limits, pool, InventoryOf(o));
    MetricsOptions metrics;
    metrics.version = TAVRIN_VERSION;
    metrics.expectedStorage = o.expectedStorage;
    FleetPoller poller(fleet, o.intervalSeconds * 1000, metrics);
    std::fprintf(stderr, "tavrinctl: serving %s://%s/metrics, polling every %d s%s\n",
                 tls ? "https" : "http", listen.c_str(), o.intervalSeconds,
                 web.logins() ? (web.metricsWithoutLogin ? "; logins for all but the metrics"
                                                         : "; logins for every page")
                              : "");
    std::fflush(stderr);
    WebAccess access(web);
    MonitorSources rooms;
    rooms.hosts = [&] { return poller.Hosts(); };
    rooms.refreshSeconds = std::min(o.intervalSeconds, 60);
    // The picture checks, at their own pace, when asked for and tavrin-picture is there.
    const std::string program = o.pictureIntervalSeconds > 0 ? FindPictureProgram() : "";
    std::unique_ptr<SnapshotChecker> checker;
    std::unique_ptr<PicturePoller> pictures;
    if (o.pictureIntervalSeconds == 0) {
        rooms.noPictures =
            "No room pictures: this exporter makes no picture checks "
            "(--picture-interval 0).";
    } else if (program.empty()) {
        rooms.noPictures = "No room pictures: " + NoPictureProgramText() + ".";
        std::fprintf(stderr, "tavrinctl: %s\n", NoPictureProgramText().c_str());
    } else {
        PictureCheckOptions check;
        check.seconds = o.pictureSeconds;
        check.snapshotWidth = o.snapshotWidth;
        checker =
            std::make_unique<SnapshotChecker>(program, check, static_cast<std::size_t>(o.streams));
        pictures = std::make_unique<PicturePoller>(
            [&](const std::string& address, std::stop_token stop) {
                return checker->Check(address, stop);
            },
            [&]() -> std::optional<std::vector<std::string>> {
                const auto hosts = poller.Hosts();
                if (!hosts) return std::nullopt;
                std::vector<std::string> addresses;
                for (const HostStatus& h : *hosts) addresses.push_back(h.address);
                return addresses;
            },
            o.pictureIntervalSeconds * 1000, static_cast<std::size_t>(o.streams));
        pictures->CapBandwidth(o.pictureBandwidthMbit * 1e6 / 8, o.pictureSeconds);
        rooms.pictures = [&] { return pictures->Pictures(); };
        // Scaled on the serving thread (a millisecond or two at these sizes), never enlarged;
        // the kept one's Last-Modified and Cache-Control stay. None is kept wider than
        // --snapshot-width, so a width of that or more (the page's) is the kept one unread.
        rooms.snapshot = [&](const std::string& address, int width) -> std::optional<HttpReply> {
            auto reply = pictures->Snapshot(address);
            if (!reply || width == 0 || width >= o.snapshotWidth) return reply;
            if (auto scaled = ScaleJpeg(reply->body, width)) {
                reply->body = std::move(*scaled);
                return reply;
            }
            HttpReply broken;
            broken.status = "500 Internal Server Error";
            broken.body = "the snapshot cannot be scaled\n";
            return broken;
        };
    }
    std::fflush(stderr);
    const WebMonitor monitor(std::move(rooms), access.picturesAllowed());
    poller.Start();
    if (pictures) pictures->Start();
    ServeMetrics(listenFd.get(), stopSignals.fd(),
                 {[&] { return poller.Metrics() + (pictures ? pictures->Metrics() : ""); },
                  [&](const std::string& target) {
                      auto page = poller.ProbeMetrics(target);
                      if (page && pictures) *page += pictures->ProbeMetrics(target).value_or("");
                      return page;
                  },
                  poller.FirstPassFd(),
                  [&](const HttpRequest& request) -> std::optional<HttpReply> {
                      if (auto refusal = access.Admit(request)) return refusal;
                      return monitor.Answer(request);
                  }},
                 ServeLimits{}, tls.get());
    if (pictures) pictures->Stop();
    poller.Stop();
    return kExitOk;
}

}  // namespace tavrin::ctl
