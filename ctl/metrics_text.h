#pragma once
// The exporter's page: the last results in Prometheus' text exposition format (0.0.4).

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/host_status.h"

namespace tavrin::ctl {

struct PollTotals {
    std::uint64_t polls = 0;         // passes over the hosts so far
    std::uint64_t failedProbes = 0;  // host probes that found the host down, all passes
    double lastPollSeconds = 0;      // duration of the last pass
    std::int64_t lastPollTime = 0;   // Unix time the last pass ended, 0: none yet
};

std::string RenderMetrics(const std::vector<HostStatus>& hosts, const PollTotals& totals);

// A label value with \, " and line feeds escaped, and bytes that are no UTF-8 replaced.
std::string LabelValue(const std::string& text);

}  // namespace tavrin::ctl
