// `run`: a host command on every host, one result each; --dry-run, --yes, --retry-failed.

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/inventory_file.h"
#include "ctl/output_formats.h"
#include "ctl/progress.h"
#include "ctl/run_results.h"
#include "ctl/stop_signals.h"
#include "ctl/text_table.h"
#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

void PrintDryRun(const FleetCommand& command, int channel,
                 const std::vector<std::uint32_t>& targets, const LoginBook& logins,
                 Format format) {
    TextTable table({"ADDRESS", "USER", "WOULD SEND"});
    Json rows = Json::array();
    for (std::uint32_t a : targets) {
        const std::string address = AddressText(a);
        const Login* login = logins.For(address);
        const std::string send = DryRunText(command, channel, address);
        const std::string user = login ? login->userName : "(no login)";
        table.Add({address, user, send});
        rows.push_back({{"address", address}, {"user", user}, {"would_send", send}});
    }
    if (format == Format::kJson)
        std::printf("%s\n",
                    JsonText(Json{{"command", command.name}, {"dry_run", true}, {"hosts", rows}}, 2)
                        .c_str());
    else
        table.PrintAligned(stdout);
}

}  // namespace

int DoRun(const CtlOptions& o) {
    RetryPlan retry;
    if (!o.retryFailed.empty()) {
        std::string error;
        if (!ReadRunResults(o.retryFailed, retry, error)) return Refuse(error);
        if (!o.runCommand.empty() && o.runCommand != retry.command)
            return Refuse("results file " + o.retryFailed + " holds results of " + retry.command +
                          ", not of " + o.runCommand);
    }
    Setup setup;
    if (const int rc = Prepare(o, setup, true)) return rc;
    const FleetCommand& command =
        *FindFleetCommand(o.retryFailed.empty() ? o.runCommand : retry.command);
    const int channel = o.retryFailed.empty() ? o.channel : retry.channel;

    // From here on an interrupt ends the run in order: what is under way finishes, nothing
    // new is sent, the results so far are written.
    StopSignals signals;
    std::atomic<bool> stop{false};
    const auto interrupted = [&] {
        if (signals.Poll()) stop = true;
        return stop.load();
    };
    WorkerPool pool(static_cast<std::size_t>(o.parallel));
    std::vector<std::uint32_t> targets = o.retryFailed.empty() ? setup.addresses : retry.failed;
    std::vector<std::uint32_t> silentKnown;  // known hosts of the ranges, until they answer
    const auto add = [&](const std::vector<Discovered>& found) {
        for (const Discovered& d : found)
            if (const auto a = ParseAddress(d.address)) targets.push_back(*a);
    };
    if (!setup.sweep.empty()) {
        // The hosts of the ranges that answer a sweep, and those known.
        std::vector<std::string> known = setup.logins.Addresses();
        const InventoryFile inventory(InventoryOf(o));
        for (const auto& [address, host] : inventory.Hosts()) known.push_back(address);
        silentKnown = SplitKnown(setup.sweep, known);
        ScanRequest sweep = ScanOf(o, setup, false);
        sweep.unicast = setup.sweep;
        sweep.windowMs = o.limits.timeoutMs;
        sweep.stop = &stop;
        add(ScanWithProgress(sweep, pool, interrupted));
    }
    if (o.scan || !setup.ranges.empty()) {
        ScanRequest scan = ScanOf(o, setup, o.scan && !o.noBroadcast);
        scan.stop = &stop;
        add(ScanWithProgress(scan, pool, interrupted));
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    // The known hosts of the ranges that did not answer the sweep are skipped as offline.
    std::vector<RunResult> offline;
    for (std::uint32_t a : silentKnown)
        if (!std::binary_search(targets.begin(), targets.end(), a))
            offline.push_back({AddressText(a), RunOutcome::kSkipped,
                               "offline: no answer to the sweep within " +
                                   std::to_string(o.limits.timeoutMs) + " ms",
                               RequestText(command, channel), 0});

    if (o.dryRun) {
        PrintDryRun(command, channel, targets, setup.logins, o.format);
        return interrupted() ? signals.ExitStatus() : kExitOk;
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

    NoteLogins(setup);
    std::vector<RunResult> results(targets.size());
    RunPolicy policy;
    policy.channel = channel;
    policy.whileRecording = o.whileRecording;
    policy.stop = &stop;
    {
        Progress progress(command.name);
        pool.Run(
            targets.size(),
            [&](std::size_t i) {
                const std::string address = AddressText(targets[i]);
                if (stop) {
                    results[i] = {address, RunOutcome::kNotReached,
                                  "interrupted before it was asked", RequestText(command, channel),
                                  0};
                    return;
                }
                results[i] =
                    RunOnHost(command, address, setup.logins.For(address), policy, o.limits);
            },
            [&](std::size_t done, std::size_t count) {
                interrupted();
                progress.Count(done, count);
            });
    }
    results.insert(results.end(), offline.begin(), offline.end());
    std::sort(results.begin(), results.end(), [](const RunResult& x, const RunResult& y) {
        return ParseAddress(x.address) < ParseAddress(y.address);
    });
    const bool wasInterrupted = interrupted();
    const std::string signalName = !wasInterrupted              ? ""
                                   : signals.signal() == SIGINT ? "SIGINT"
                                                                : "SIGTERM";
    if (o.format == Format::kJson)
        std::printf("%s\n",
                    JsonText(RunResultsJson(command, channel, results, signalName), 2).c_str());
    else
        PrintRunTable(stdout, results);
    if (wasInterrupted) {
        const auto notReached =
            std::count_if(results.begin(), results.end(),
                          [](const RunResult& r) { return r.outcome == RunOutcome::kNotReached; });
        std::fprintf(stderr,
                     "tavrinctl: interrupted by %s: %zu of %zu host(s) not reached "
                     "(run --json, then --retry-failed, takes them again)\n",
                     signalName.c_str(), static_cast<std::size_t>(notReached), results.size());
        return signals.ExitStatus();
    }
    const bool anyFailed = std::any_of(results.begin(), results.end(), [](const RunResult& r) {
        return r.outcome == RunOutcome::kFailed;
    });
    return anyFailed ? kExitHostsFailed : kExitOk;
}

}  // namespace tavrin::ctl
