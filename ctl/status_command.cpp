// `status` (once or --watch) and `export`: every host asked, one row each.

#include <unistd.h>

#include <ctime>
#include <map>
#include <thread>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/output_formats.h"
#include "ctl/text_table.h"

namespace tavrin::ctl {
namespace {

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

}  // namespace

int DoStatus(const CtlOptions& o) {
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    NoteLogins(setup);
    WorkerPool pool(static_cast<std::size_t>(o.parallel));
    Fleet fleet(SourceOf(o, setup), setup.logins, o.limits, pool, InventoryOf(o));
    const auto poll = [&] { return PollWithProgress(fleet, "status"); };
    const Format table = o.wide ? Format::kWideTable : Format::kTable;
    // The hosts shown, and the exit status they give (export: always 0).
    const auto show = [&](const std::vector<HostStatus>& hosts, Format format) {
        std::vector<HostStatus> shown;
        for (const HostStatus& h : hosts)
            if (!o.down || !h.up()) shown.push_back(h);
        PrintStatus(stdout, shown, format);
        if (format == Format::kTable || format == Format::kWideTable)
            std::printf("%s\n", StatusSummary(hosts).c_str());
        return shown;
    };
    const auto statusOf = [&](const std::vector<HostStatus>& hosts) {
        if (o.command == "export") return kExitOk;
        for (const HostStatus& h : hosts)
            if (!h.up()) return kExitHostsFailed;
        return kExitOk;
    };
    if (!o.watch || o.command == "export") {
        const std::vector<HostStatus> hosts = poll();
        show(hosts, o.format == Format::kTable ? table : o.format);
        return statusOf(hosts);
    }
    std::map<std::string, HostStatus> before;
    const bool terminal = ::isatty(1) == 1;
    int status = kExitOk;
    for (int pass = 0; o.count == 0 || pass < o.count; ++pass) {
        if (pass > 0) std::this_thread::sleep_for(std::chrono::seconds(o.everySeconds));
        const std::vector<HostStatus> hosts = poll();
        const std::vector<std::string> changes =
            pass == 0 ? std::vector<std::string>{} : Changes(before, hosts);
        const std::string now = IsoTime(static_cast<std::int64_t>(std::time(nullptr)));
        if (o.format == Format::kJson) {
            Json line{{"time", now}, {"hosts", Json::array()}, {"changes", changes}};
            for (const HostStatus& h : hosts)
                if (!o.down || !h.up()) line["hosts"].push_back(StatusJson(h));
            std::printf("%s\n", JsonText(line).c_str());
        } else {
            if (terminal) std::printf("\033[H\033[2J");
            std::printf("%s\n", now.c_str());
            show(hosts, table);
            for (const std::string& c : changes) std::printf("* %s\n", c.c_str());
        }
        // Like the one-shot: the last pass decides; a pass that cannot be written ends it.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitTrouble;
        status = statusOf(hosts);
        before.clear();
        for (const HostStatus& h : hosts) before[h.address] = h;
    }
    return status;
}

}  // namespace tavrin::ctl
