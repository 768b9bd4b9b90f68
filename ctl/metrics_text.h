#pragma once
// The exporter's page: the last results in Prometheus' text exposition format (0.0.4).
// Every per-host series has `address` as its only label; what a host is called (identifier,
// title, model) is in one info series, so renaming a room starts no new series. A value that
// was not read (a down host's state, a refused login's storage) is left out, never 0.

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/discovery_admission.h"
#include "ctl/host_status.h"
#include "picture/picture_report.h"

namespace tavrin::ctl {

struct PollTotals {
    std::uint64_t polls = 0;          // passes over the hosts so far
    std::uint64_t failedProbes = 0;   // host probes that found the host down, all passes
    double lastPollSeconds = 0;       // duration of the last pass
    std::int64_t lastPollTime = 0;    // Unix time the last pass ended (polls > 0)
    DroppedAnswers discoveryDropped;  // discovery answers left out, all passes
};

struct MetricsOptions {
    double pollIntervalSeconds = 15;
    std::vector<std::string> expectedStorage;  // "usb", "hdd": what the rooms are meant to have
    std::string version;                       // tavrinctl_build_info
};

// /metrics: every host, the exporter's own series and the process_* ones.
std::string RenderMetrics(const std::vector<HostStatus>& hosts, const PollTotals& totals,
                          const MetricsOptions& options = {});
// /probe?target=: the one host's series, the expected storage and when the last pass ended.
std::string RenderProbeMetrics(const HostStatus& host, const PollTotals& totals = {},
                               const MetricsOptions& options = {});

// What serve's picture checks last found for one host.
struct HostPicture {
    picture::PictureReport report;  // report.address: the host
    std::int64_t lastCheck = 0;     // Unix time the last check ended
    std::int64_t lastChange = 0;    // Unix time the state last changed (the first check's)
};

// The picture series of these hosts (a state set: one series a state, 1 for the current
// one). A host none of whose checks has ended has none; one whose checker failed itself
// (not-checked) has only its last check's time; what a check did not measure is left out.
std::string RenderPictureMetrics(const std::vector<HostPicture>& pictures);

// The exporter's own picture series: how long the last round of checks took (lastRoundSeconds
// below 0: none ended yet, no sample).
std::string RenderPicturePassMetrics(double lastRoundSeconds);

// A label value with \, " and line feeds escaped, other control characters as '?', and
// bytes that are no UTF-8 replaced.
std::string LabelValue(const std::string& text);

}  // namespace tavrin::ctl
