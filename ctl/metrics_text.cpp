#include "ctl/metrics_text.h"

#include <cstdio>

namespace tavrin::ctl {
namespace {

// Length of the UTF-8 sequence at s[i], 0 when it is not a valid one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    return n;
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::string LabelValue(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += "\xef\xbf\xbd";  // U+FFFD
            ++i;
            continue;
        }
        const char c = text[i];
        if (n == 1 && c == '\\')
            out += "\\\\";
        else if (n == 1 && c == '"')
            out += "\\\"";
        else if (n == 1 && c == '\n')
            out += "\\n";
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}

std::string RenderMetrics(const std::vector<HostStatus>& hosts, const PollTotals& totals) {
    std::string page;
    page.reserve(256 + hosts.size() * 900);
    const auto family = [&](const char* name, const char* type, const char* help) {
        page.append("# HELP ").append(name).append(" ").append(help).append("\n");
        page.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    };
    const auto labels = [](const HostStatus& h) {
        return "address=\"" + LabelValue(h.address) + "\",identifier=\"" +
               LabelValue(h.identifier) + "\",title=\"" + LabelValue(h.title) + "\"";
    };
    const auto perHost = [&](const char* name, const char* help, auto value) {
        family(name, "gauge", help);
        for (const HostStatus& h : hosts)
            page.append(name).append("{").append(labels(h)).append("} ").append(value(h)).append(
                "\n");
    };
    perHost("tavrin_host_up", "Whether the host answered its last probe (HTTP or UDP liveness).",
            [](const HostStatus& h) { return std::string(h.up() ? "1" : "0"); });
    perHost("tavrin_host_login_accepted", "Whether the host accepted the login at the last probe.",
            [](const HostStatus& h) { return std::string(h.loginAccepted() ? "1" : "0"); });
    perHost("tavrin_host_recording", "Whether the host was recording (getalarmstatus bit 0x10).",
            [](const HostStatus& h) { return std::string(h.recording() ? "1" : "0"); });
    family("tavrin_host_storage_ready", "gauge",
           "Whether the host's storage was ready (value 3) at the last probe.");
    for (const HostStatus& h : hosts) {
        for (const auto& [storage, value] : {std::pair{"usb", h.usb}, std::pair{"hdd", h.hdd}}) {
            page.append("tavrin_host_storage_ready{")
                .append(labels(h))
                .append(",storage=\"")
                .append(storage)
                .append("\"} ")
                .append(value == kStorageReady ? "1" : "0")
                .append("\n");
        }
    }
    perHost("tavrin_host_last_seen_timestamp_seconds",
            "Unix time the host last answered, 0 when never.",
            [](const HostStatus& h) { return std::to_string(h.lastSeen); });
    perHost("tavrin_host_probe_duration_seconds", "How long the last probe of the host took.",
            [](const HostStatus& h) { return Number(h.probeMs / 1000.0); });
    family("tavrin_hosts", "gauge", "Number of hosts the exporter probes.");
    page.append("tavrin_hosts ").append(std::to_string(hosts.size())).append("\n");
    std::size_t down = 0;
    for (const HostStatus& h : hosts) down += h.up() ? 0 : 1;
    family("tavrin_hosts_down", "gauge", "Number of hosts whose last probe failed.");
    page.append("tavrin_hosts_down ").append(std::to_string(down)).append("\n");
    family("tavrin_probe_failures_total", "counter",
           "Host probes that found the host down, since the exporter started.");
    page.append("tavrin_probe_failures_total ")
        .append(std::to_string(totals.failedProbes))
        .append("\n");
    family("tavrin_polls_total", "counter", "Passes over the hosts since the exporter started.");
    page.append("tavrin_polls_total ").append(std::to_string(totals.polls)).append("\n");
    family("tavrin_poll_duration_seconds", "gauge", "How long the last pass over the hosts took.");
    page.append("tavrin_poll_duration_seconds ")
        .append(Number(totals.lastPollSeconds))
        .append("\n");
    family("tavrin_last_poll_timestamp_seconds", "gauge",
           "Unix time the last pass over the hosts ended, 0 before the first.");
    page.append("tavrin_last_poll_timestamp_seconds ")
        .append(std::to_string(totals.lastPollTime))
        .append("\n");
    return page;
}

}  // namespace tavrin::ctl
