#include "ctl/output_formats.h"

#include <algorithm>
#include <cmath>

#include "ctl/text_table.h"

namespace tavrin::ctl {
namespace {

constexpr std::size_t kNarrowWidth = 80;

Json Time(std::int64_t t) { return t > 0 ? Json(IsoTime(t)) : Json(); }

const char* RecordingText(const HostStatus& h) {
    if (h.alarmStatus < 0) return "-";
    return h.recording() ? "REC" : "no";
}

// The round trip of the host's HTTP answer; "-" when it gave none.
std::string RttText(const HostStatus& h) {
    if (h.rttMs < 0) return "-";
    char text[24];
    std::snprintf(text, sizeof text, "%.1f ms", h.rttMs);
    return text;
}

std::string CsvCell(const Json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return JsonText(v);
}

void PrintJsonDocument(std::FILE* out, const Json& j) {
    std::fprintf(out, "%s\n", JsonText(j, 2).c_str());
}

constexpr std::pair<RunOutcome, const char*> kOutcomeWords[] = {
    {RunOutcome::kOk, "ok"},
    {RunOutcome::kFailed, "failed"},
    {RunOutcome::kSkipped, "skipped"},
    {RunOutcome::kNotReached, "not-reached"},
};

}  // namespace

const char* LoginText(LoginState login) {
    switch (login) {
        case LoginState::kAccepted:
            return "accepted";
        case LoginState::kRefused:
            return "refused";
        case LoginState::kNone:
            return "none";
        case LoginState::kUnknown:
            break;
    }
    return "unknown";
}

const char* OutcomeText(RunOutcome outcome) {
    for (const auto& [value, word] : kOutcomeWords)
        if (value == outcome) return word;
    return "failed";
}

std::optional<RunOutcome> OutcomeOf(std::string_view text) {
    for (const auto& [value, word] : kOutcomeWords)
        if (text == word) return value;
    return std::nullopt;
}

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
                {"login", LoginText(h.login)},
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
    if (format == Format::kWideTable) {
        TextTable table({"ADDRESS", "IDENTIFIER", "UP", "LOGIN", "REC", "USB", "HDD", "TITLE",
                         "RTT", "LAST SEEN", "NOTE"});
        for (const HostStatus& h : hosts)
            table.Add({h.address, h.identifier.empty() ? "-" : h.identifier, h.up() ? "up" : "DOWN",
                       LoginText(h.login), RecordingText(h), HostStatus::StorageText(h.usb),
                       HostStatus::StorageText(h.hdd), h.title.empty() ? "-" : h.title, RttText(h),
                       h.lastSeen ? IsoTime(h.lastSeen) : "never", h.error});
        table.PrintAligned(out);
        return;
    }
    // 80 columns: the title gets what the other columns leave.
    const auto storage = [](int value) -> std::string {
        if (value < 0) return "-";
        return value == kStorageReady ? "ready" : "no (" + std::to_string(value) + ")";
    };
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> widths(7, 0);
    const std::vector<std::string> header{"ADDRESS", "UP", "LOGIN", "REC", "USB", "HDD", "RTT"};
    const auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    };
    measure(header);
    for (const HostStatus& h : hosts) {
        rows.push_back({h.address, h.up() ? "up" : "DOWN", LoginText(h.login), RecordingText(h),
                        storage(h.usb), storage(h.hdd), RttText(h)});
        measure(rows.back());
    }
    std::size_t used = 0;
    for (std::size_t w : widths) used += w + 2;
    const std::size_t titleWidth = used + 5 < kNarrowWidth ? kNarrowWidth - used : 5;
    TextTable table({"ADDRESS", "UP", "LOGIN", "REC", "USB", "HDD", "RTT", "TITLE"});
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        rows[i].push_back(hosts[i].title.empty() ? "-" : FitWidth(hosts[i].title, titleWidth));
        table.Add(std::move(rows[i]));
    }
    table.PrintAligned(out);
}

std::string StatusSummary(const std::vector<HostStatus>& hosts) {
    std::size_t up = 0, recording = 0, refused = 0, noLogin = 0;
    for (const HostStatus& h : hosts) {
        up += h.up() ? 1 : 0;
        recording += h.recording() ? 1 : 0;
        refused += h.login == LoginState::kRefused ? 1 : 0;
        noLogin += h.login == LoginState::kNone ? 1 : 0;
    }
    std::string text = std::to_string(hosts.size()) + " host" + (hosts.size() == 1 ? "" : "s") +
                       ": " + std::to_string(up) + " up, " + std::to_string(hosts.size() - up) +
                       " down; " + std::to_string(recording) + " recording";
    if (refused) text += "; login refused by " + std::to_string(refused);
    if (noLogin) text += "; no login for " + std::to_string(noLogin);
    return text;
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
        table.Add({r.address, OutcomeText(r.outcome), r.reason, ms});
    }
    table.PrintAligned(out);
}

}  // namespace tavrin::ctl
