#include "ctl/output_formats.h"

#include <cmath>

#include "ctl/text_table.h"

namespace tavrin::ctl {
namespace {

Json Time(std::int64_t t) { return t > 0 ? Json(IsoTime(t)) : Json(); }

std::string CsvCell(const Json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return JsonText(v);
}

void PrintJsonDocument(std::FILE* out, const Json& j) {
    std::fprintf(out, "%s\n", JsonText(j, 2).c_str());
}

}  // namespace

std::string JsonText(const Json& j, int indent) {
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json Nullable(int v) { return v < 0 ? Json() : Json(v); }
Json Nullable(double v) { return v < 0 ? Json() : Json(std::round(v * 10) / 10); }

Json StatusJson(const HostStatus& h) {
    return Json{{"address", h.address},
                {"identifier", h.identifier},
                {"model", h.model},
                {"up", h.up()},
                {"alive", h.alive},
                {"login", h.login},
                {"recording", h.alarmStatus < 0 ? Json() : Json(h.recording())},
                {"alarm_status", Nullable(h.alarmStatus)},
                {"usb", Nullable(h.usb)},
                {"usb_ready", h.usb < 0 ? Json() : Json(h.usb == kStorageReady)},
                {"hdd", Nullable(h.hdd)},
                {"hdd_ready", h.hdd < 0 ? Json() : Json(h.hdd == kStorageReady)},
                {"title", h.title},
                {"rtt_ms", Nullable(h.rttMs)},
                {"probe_ms", Nullable(h.probeMs)},
                {"last_seen", Time(h.lastSeen)},
                {"first_seen", Time(h.firstSeen)},
                {"error", h.error}};
}

void PrintStatus(std::FILE* out, const std::vector<HostStatus>& hosts, Format format) {
    if (format == Format::kJson) {
        Json all = Json::array();
        for (const HostStatus& h : hosts) all.push_back(StatusJson(h));
        PrintJsonDocument(out, all);
        return;
    }
    if (format == Format::kCsv) {
        // The CSV columns: the JSON fields in the same order, the same names.
        // (A Json held by name: items() refers to it.)
        std::vector<std::string> names;
        const Json header = StatusJson(HostStatus{});
        for (const auto& [key, value] : header.items()) names.push_back(key);
        TextTable table(std::move(names));
        for (const HostStatus& h : hosts) {
            std::vector<std::string> row;
            const Json fields = StatusJson(h);
            for (const auto& [key, value] : fields.items()) row.push_back(CsvCell(value));
            table.Add(std::move(row));
        }
        table.PrintCsv(out);
        return;
    }
    TextTable table({"ADDRESS", "IDENTIFIER", "UP", "LOGIN", "REC", "USB", "HDD", "TITLE", "RTT",
                     "LAST SEEN", "NOTE"});
    for (const HostStatus& h : hosts) {
        char rtt[24] = "-";
        if (h.rttMs >= 0) std::snprintf(rtt, sizeof rtt, "%.1f ms", h.rttMs);
        table.Add({h.address, h.identifier.empty() ? "-" : h.identifier, h.up() ? "up" : "DOWN",
                   h.login,
                   h.alarmStatus < 0 ? "-"
                   : h.recording()   ? "REC"
                                     : "no",
                   HostStatus::StorageText(h.usb), HostStatus::StorageText(h.hdd),
                   h.title.empty() ? "-" : h.title, rtt, h.lastSeen ? IsoTime(h.lastSeen) : "never",
                   h.error});
    }
    table.PrintAligned(out);
}

void PrintScan(std::FILE* out, const std::vector<Discovered>& found, Format format) {
    if (format == Format::kJson) {
        Json all = Json::array();
        for (const Discovered& d : found)
            all.push_back({{"address", d.address},
                           {"identifier", d.identifier},
                           {"netmask", d.netmask},
                           {"gateway", d.gateway},
                           {"model", d.model}});
        PrintJsonDocument(out, all);
        return;
    }
    TextTable table(
        format == Format::kCsv
            ? std::vector<std::string>{"address", "identifier", "netmask", "gateway", "model"}
            : std::vector<std::string>{"ADDRESS", "IDENTIFIER", "MASK", "GATEWAY", "MODEL"});
    for (const Discovered& d : found)
        table.Add({d.address, d.identifier, d.netmask, d.gateway, d.model});
    if (format == Format::kCsv)
        table.PrintCsv(out);
    else
        table.PrintAligned(out);
}

void PrintRunTable(std::FILE* out, const std::vector<RunResult>& results) {
    TextTable table({"ADDRESS", "RESULT", "REASON", "TIME"});
    for (const RunResult& r : results) {
        char ms[24];
        std::snprintf(ms, sizeof ms, "%.0f ms", r.ms);
        table.Add({r.address, r.outcome, r.reason, ms});
    }
    table.PrintAligned(out);
}

}  // namespace tavrin::ctl
