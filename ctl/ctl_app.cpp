#include "ctl/ctl_app.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "ctl/command_line.h"
#include "ctl/discovery.h"
#include "ctl/fleet.h"
#include "ctl/fleet_command.h"
#include "ctl/inventory_file.h"
#include "ctl/login_book.h"
#include "ctl/metrics_exporter.h"
#include "ctl/text_table.h"
#include "ctl/worker_pool.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

using Json = nlohmann::ordered_json;  // fields in the order written
using Clock = std::chrono::steady_clock;
constexpr const char* kResultsKind = "tavrinctl-run-results";
constexpr int kResultsVersion = 1;

int Refuse(const std::string& error) {
    std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
    return kExitUsage;
}

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A bar on standard error for work that takes more than a second, only on a terminal.
class Progress {
  public:
    explicit Progress(const char* what) : what_(what), enabled_(::isatty(2) == 1) {}
    ~Progress() { Clear(); }
    void Show(double share, const std::string& detail) {
        if (!enabled_ || Clock::now() - start_ < std::chrono::seconds(1)) return;
        const int filled = static_cast<int>(share * 30 + 0.5);
        std::fprintf(stderr, "\r%s [%s%s] %s ", what_, std::string(filled, '#').c_str(),
                     std::string(30 - std::min(30, filled), ' ').c_str(), detail.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void Count(std::size_t done, std::size_t count) {
        Show(count ? static_cast<double>(done) / count : 1.0,
             std::to_string(done) + "/" + std::to_string(count));
    }
    void Clear() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }

  private:
    const char* what_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
};

std::vector<Discovered> ScanWithProgress(const ScanRequest& request, WorkerPool& pool) {
    std::vector<Discovered> found;
    Progress progress("scan");
    const double window = request.windowMs / 1000.0;
    const auto start = Clock::now();
    pool.Run(
        1, [&](std::size_t) { found = Scan(request); },
        [&](std::size_t, std::size_t) {
            const double gone = std::chrono::duration<double>(Clock::now() - start).count();
            char detail[32];
            std::snprintf(detail, sizeof detail, "%.1f/%.1f s", gone, window);
            progress.Show(std::min(1.0, gone / window), detail);
        });
    return found;
}

Json Nullable(int v) { return v < 0 ? Json() : Json(v); }
Json Nullable(double v) {
    return v < 0 ? Json() : Json(static_cast<double>(static_cast<long long>(v * 10 + 0.5)) / 10);
}
Json Time(std::int64_t t) { return t > 0 ? Json(IsoTime(t)) : Json(); }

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

// The CSV columns: the JSON fields in the same order, the same names.
std::vector<std::string> StatusCsvHeader() {
    std::vector<std::string> names;
    const Json fields = StatusJson(HostStatus{});
    for (const auto& [key, value] : fields.items()) names.push_back(key);
    return names;
}

std::string CsvCell(const Json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return Dump(v);
}

void PrintStatus(const std::vector<HostStatus>& hosts, Format format) {
    if (format == Format::kJson) {
        Json all = Json::array();
        for (const HostStatus& h : hosts) all.push_back(StatusJson(h));
        std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return;
    }
    if (format == Format::kCsv) {
        TextTable table(StatusCsvHeader());
        for (const HostStatus& h : hosts) {
            std::vector<std::string> row;
            const Json fields = StatusJson(h);
            for (const auto& [key, value] : fields.items()) row.push_back(CsvCell(value));
            table.Add(std::move(row));
        }
        table.PrintCsv(stdout);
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
    table.PrintAligned(stdout);
}

// What changed between two passes of --watch.
std::vector<std::string> Changes(const std::map<std::string, HostStatus>& before,
                                 const std::vector<HostStatus>& now) {
    std::vector<std::string> out;
    for (const HostStatus& h : now) {
        const auto it = before.find(h.address);
        const bool wasUp = it != before.end() && it->second.up();
        if (h.up() && !wasUp) out.push_back(h.address + " appeared");
        if (!h.up() && wasUp) out.push_back(h.address + " vanished");
        if (it == before.end() || h.alarmStatus < 0 || it->second.alarmStatus < 0) continue;
        if (h.recording() && !it->second.recording())
            out.push_back(h.address + " started recording");
        if (!h.recording() && it->second.recording())
            out.push_back(h.address + " stopped recording");
    }
    return out;
}

struct Setup {
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint32_t> ranges;
    LoginBook logins;
};

// Everything given is checked before anything is sent.
int Prepare(const CtlOptions& o, Setup& setup, bool needsLogins) {
    HostList hosts = ParseHostTexts(o.hosts);
    if (!hosts.error.empty()) return Refuse(hosts.error);
    HostList ranges = ParseHostTexts(o.ranges);
    if (!ranges.error.empty()) return Refuse(ranges.error);
    setup.addresses = std::move(hosts.addresses);
    setup.ranges = std::move(ranges.addresses);
    if (!needsLogins) return kExitOk;
    if (!o.credentials.empty()) {
        std::string error;
        if (!setup.logins.ReadFile(o.credentials, error)) return Refuse(error);
    } else {
        setup.logins.ReadStore(o.store);
    }
    return kExitOk;
}

FleetSource SourceOf(const CtlOptions& o, const Setup& setup) {
    FleetSource source;
    source.addresses = setup.addresses;
    source.scanBroadcast = o.scan && !o.noBroadcast;
    source.scanRanges = setup.ranges;
    source.windowMs = o.windowMs;
    source.udpPort = o.limits.udpPort;
    return source;
}

std::string InventoryOf(const CtlOptions& o) {
    return o.inventory.empty() ? DefaultInventoryPath() : o.inventory;
}

ScanRequest ScanOf(const CtlOptions& o, const Setup& setup, bool broadcast) {
    ScanRequest scan;
    scan.broadcast = broadcast;
    scan.unicast = setup.ranges;
    scan.windowMs = o.windowMs;
    scan.port = o.limits.udpPort;
    return scan;
}

int DoScan(const CtlOptions& o) {
    Setup setup;
    if (const int rc = Prepare(o, setup, false)) return rc;
    WorkerPool pool(1);
    const std::vector<Discovered> found = ScanWithProgress(ScanOf(o, setup, !o.noBroadcast), pool);
    if (o.format == Format::kJson) {
        Json all = Json::array();
        for (const Discovered& d : found)
            all.push_back({{"address", d.address},
                           {"identifier", d.identifier},
                           {"netmask", d.netmask},
                           {"gateway", d.gateway},
                           {"model", d.model}});
        std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return kExitOk;
    }
    TextTable table(
        o.format == Format::kCsv
            ? std::vector<std::string>{"address", "identifier", "netmask", "gateway", "model"}
            : std::vector<std::string>{"ADDRESS", "IDENTIFIER", "MASK", "GATEWAY", "MODEL"});
    for (const Discovered& d : found)
        table.Add({d.address, d.identifier, d.netmask, d.gateway, d.model});
    if (o.format == Format::kCsv)
        table.PrintCsv(stdout);
    else
        table.PrintAligned(stdout);
    return kExitOk;
}

int DoStatus(const CtlOptions& o) {
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    WorkerPool pool(static_cast<std::size_t>(o.parallel));
    Fleet fleet(SourceOf(o, setup), setup.logins, o.limits, pool, InventoryOf(o));
    const auto poll = [&] {
        Progress progress("status");
        return fleet.Poll(
            [&](std::size_t done, std::size_t count) { progress.Count(done, count); });
    };
    if (!o.watch || o.command == "export") {
        const std::vector<HostStatus> hosts = poll();
        PrintStatus(hosts, o.format);
        if (o.command == "export") return kExitOk;
        for (const HostStatus& h : hosts)
            if (!h.up()) return kExitHostsFailed;
        return kExitOk;
    }
    std::map<std::string, HostStatus> before;
    const bool terminal = ::isatty(1) == 1;
    for (int pass = 0; o.count == 0 || pass < o.count; ++pass) {
        if (pass > 0) std::this_thread::sleep_for(std::chrono::seconds(o.everySeconds));
        const std::vector<HostStatus> hosts = poll();
        const std::vector<std::string> changes =
            pass == 0 ? std::vector<std::string>{} : Changes(before, hosts);
        const std::string now = IsoTime(static_cast<std::int64_t>(std::time(nullptr)));
        if (o.format == Format::kJson) {
            Json line{{"time", now}, {"hosts", Json::array()}, {"changes", changes}};
            for (const HostStatus& h : hosts) line["hosts"].push_back(StatusJson(h));
            std::printf("%s\n", Dump(line).c_str());
        } else {
            if (terminal) std::printf("\033[H\033[2J");
            std::printf("%s\n", now.c_str());
            PrintStatus(hosts, Format::kTable);
            for (const std::string& c : changes) std::printf("* %s\n", c.c_str());
        }
        std::fflush(stdout);
        before.clear();
        for (const HostStatus& h : hosts) before[h.address] = h;
    }
    return kExitOk;
}

struct RetryPlan {
    std::string command;
    int channel = 0;
    std::vector<std::uint32_t> failed;
};

// A results file is taken only when it is ours: its kind, version, a known command and rows of
// addresses with outcomes.
bool ReadResults(const std::string& path, RetryPlan& plan, std::string& error) {
    const std::string notOurs = "results file " + path + " is not one of tavrinctl's run results";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "results file " + path + " cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const Json j = Json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("kind", "") != kResultsKind ||
        j.value("version", 0) != kResultsVersion || !j.contains("results") ||
        !j["results"].is_array() || !j.contains("command") || !j["command"].is_string() ||
        !FindFleetCommand(j["command"].get<std::string>())) {
        error = notOurs;
        return false;
    }
    plan.command = j["command"].get<std::string>();
    plan.channel = j.value("channel", 0);
    if (plan.channel < 0 || plan.channel > 3) {
        error = notOurs;
        return false;
    }
    for (const Json& row : j["results"]) {
        if (!row.is_object() || !row.contains("address") || !row["address"].is_string() ||
            !row.contains("result") || !row["result"].is_string()) {
            error = notOurs;
            return false;
        }
        const auto address = ParseAddress(row["address"].get<std::string>());
        const std::string result = row["result"].get<std::string>();
        if (!address || (result != "ok" && result != "failed" && result != "skipped")) {
            error = notOurs;
            return false;
        }
        if (result == "failed") plan.failed.push_back(*address);
    }
    return true;
}

int DoRun(const CtlOptions& o) {
    RetryPlan retry;
    if (!o.retryFailed.empty()) {
        std::string error;
        if (!ReadResults(o.retryFailed, retry, error)) return Refuse(error);
        if (!o.runCommand.empty() && o.runCommand != retry.command)
            return Refuse("results file " + o.retryFailed + " holds results of " + retry.command +
                          ", not of " + o.runCommand);
    }
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    const FleetCommand& command =
        *FindFleetCommand(o.retryFailed.empty() ? o.runCommand : retry.command);
    const int channel = o.retryFailed.empty() ? o.channel : retry.channel;

    WorkerPool pool(static_cast<std::size_t>(o.parallel));
    std::vector<std::uint32_t> targets = o.retryFailed.empty() ? setup.addresses : retry.failed;
    if (o.scan || !setup.ranges.empty()) {
        for (const Discovered& d :
             ScanWithProgress(ScanOf(o, setup, o.scan && !o.noBroadcast), pool))
            if (const auto a = ParseAddress(d.address)) targets.push_back(*a);
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }

    if (o.dryRun) {
        TextTable table({"ADDRESS", "USER", "WOULD SEND"});
        Json rows = Json::array();
        for (std::uint32_t a : targets) {
            const std::string address = AddressText(a);
            const Login* login = setup.logins.For(address);
            const std::string send = DryRunText(command, channel, address);
            const std::string user = login ? login->userName : "(no login)";
            table.Add({address, user, send});
            rows.push_back({{"address", address}, {"user", user}, {"would_send", send}});
        }
        if (o.format == Format::kJson)
            std::printf("%s\n", Json{{"command", command.name}, {"dry_run", true}, {"hosts", rows}}
                                    .dump(2, ' ', false, Json::error_handler_t::replace)
                                    .c_str());
        else
            table.PrintAligned(stdout);
        return kExitOk;
    }
    if (command.destructive && !o.yes) {
        std::string list;
        for (std::uint32_t a : targets) list += (list.empty() ? "" : " ") + AddressText(a);
        std::fprintf(stderr,
                     "tavrinctl: %s is destructive; it would act on %zu host(s): %s\n"
                     "tavrinctl: nothing sent; add --yes to go ahead\n",
                     command.name, targets.size(), list.c_str());
        return kExitNeedsYes;
    }

    std::vector<RunResult> results(targets.size());
    RunPolicy policy;
    policy.channel = channel;
    policy.whileRecording = o.whileRecording;
    {
        Progress progress(command.name);
        pool.Run(
            targets.size(),
            [&](std::size_t i) {
                const std::string address = AddressText(targets[i]);
                results[i] =
                    RunOnHost(command, address, setup.logins.For(address), policy, o.limits);
            },
            [&](std::size_t done, std::size_t count) { progress.Count(done, count); });
    }
    bool anyFailed = false;
    for (const RunResult& r : results) anyFailed = anyFailed || r.outcome == "failed";
    if (o.format == Format::kJson) {
        Json rows = Json::array();
        for (const RunResult& r : results)
            rows.push_back({{"address", r.address},
                            {"result", r.outcome},
                            {"reason", r.reason},
                            {"request", r.request},
                            {"ms", Nullable(r.ms)}});
        const Json all{{"kind", kResultsKind},
                       {"version", kResultsVersion},
                       {"command", command.name},
                       {"channel", channel},
                       {"time", IsoTime(static_cast<std::int64_t>(std::time(nullptr)))},
                       {"results", rows}};
        std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    } else {
        TextTable table({"ADDRESS", "RESULT", "REASON", "TIME"});
        for (const RunResult& r : results) {
            char ms[24];
            std::snprintf(ms, sizeof ms, "%.0f ms", r.ms);
            table.Add({r.address, r.outcome, r.reason, ms});
        }
        table.PrintAligned(stdout);
    }
    return anyFailed ? kExitHostsFailed : kExitOk;
}

// TAVRINCTL_STORAGE: the storage ("usb", "hdd", commas or spaces between) every room is meant
// to have; the storage alert looks only at these.
std::vector<std::string> ExpectedStorage() {
    std::vector<std::string> out;
    const char* set = std::getenv("TAVRINCTL_STORAGE");
    std::istringstream words(set ? std::string(set) : std::string());
    for (std::string word; std::getline(words, word, ',');) {
        std::istringstream parts(word);
        for (std::string part; parts >> part;)
            if ((part == "usb" || part == "hdd") &&
                std::find(out.begin(), out.end(), part) == out.end())
                out.push_back(part);
    }
    return out;
}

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
    const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const int listenFd = ListenOn(o.listen, error);
    if (listenFd < 0) {
        std::fprintf(stderr, "tavrinctl: %s\n", error.c_str());
        if (stopFd >= 0) ::close(stopFd);
        return error.rfind("malformed", 0) == 0 ? kExitUsage : kExitTrouble;
    }
    if (stopFd < 0) {
        std::fprintf(stderr, "tavrinctl: no signal descriptor\n");
        ::close(listenFd);
        return kExitTrouble;
    }
    int exitCode = kExitOk;
    {
        WorkerPool pool(static_cast<std::size_t>(o.parallel));
        Fleet fleet(SourceOf(o, setup), setup.logins, o.limits, pool, InventoryOf(o));
        MetricsOptions metrics;
        metrics.version = TAVRIN_VERSION;
        metrics.expectedStorage = ExpectedStorage();
        FleetPoller poller(fleet, o.intervalSeconds * 1000, metrics);
        std::fprintf(stderr, "tavrinctl: serving http://%s/metrics, polling every %d s\n",
                     o.listen.c_str(), o.intervalSeconds);
        std::fflush(stderr);
        poller.Start();
        ServeMetrics(listenFd, stopFd,
                     {[&] { return poller.Metrics(); },
                      [&](const std::string& target) { return poller.ProbeMetrics(target); }});
        poller.Stop();
    }
    ::close(listenFd);
    ::close(stopFd);
    return exitCode;
}

}  // namespace

int RunCtl(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed =
        ParseCommandLine(args, [](const char* name) { return std::getenv(name); });
    const CtlOptions& o = parsed.options;
    if (!parsed.error.empty()) return Refuse(parsed.error);
    if (o.version) {
        std::printf("tavrinctl %s\n", TAVRIN_VERSION);
        return kExitOk;
    }
    if (o.help) {
        std::printf("%s", HelpText(o.command).c_str());
        return kExitOk;
    }
    if (o.command == "scan") return DoScan(o);
    if (o.command == "status" || o.command == "export") return DoStatus(o);
    if (o.command == "run") return DoRun(o);
    if (o.command == "serve") return DoServe(o);
    return Refuse("unknown command");
}

}  // namespace tavrin::ctl
