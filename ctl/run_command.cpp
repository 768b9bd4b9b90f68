// `run`: a host command on every host, one result each; --dry-run, --yes, --retry-failed.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/discovery_admission.h"
#include "ctl/inventory_file.h"
#include "ctl/output_formats.h"
#include "ctl/progress.h"
#include "ctl/run_record.h"
#include "ctl/run_results.h"
#include "ctl/stop_signals.h"
#include "ctl/target_selection.h"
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

// The hosts run acts on, in address order, and the known hosts of the ranges that did not
// answer the sweep, skipped as offline.
struct RunPlan {
    std::vector<std::uint32_t> targets;
    std::vector<RunResult> offline;
};

RunPlan PlanRun(const CtlOptions& o, const Setup& setup, std::vector<std::uint32_t> given,
                const std::string& request, WorkerPool& pool, const std::atomic<bool>& stop,
                const std::function<void()>& tick) {
    TargetScope scope;
    scope.addresses = std::move(given);
    scope.sweep = setup.sweep;
    scope.scanBroadcast = o.scan && !o.noBroadcast;
    scope.scanRanges = setup.ranges;
    scope.asksKnownOfScan = false;
    KnownHosts known;
    std::vector<Discovered> found;
    if (!setup.sweep.empty()) {
        known.ownLogins = setup.logins.Addresses();
        const InventoryFile inventory(InventoryOf(o));
        for (const auto& [address, host] : inventory.Hosts()) known.inventory.push_back(address);
        ScanRequest sweep = ScanOf(o, setup, false);
        sweep.unicast = setup.sweep;
        sweep.windowMs = o.limits.timeoutMs;
        sweep.stop = &stop;
        found = ScanWithProgress(sweep, pool, tick);
    }
    if (o.scan || !setup.ranges.empty()) {
        ScanRequest scan = ScanOf(o, setup, o.scan && !o.noBroadcast);
        scan.stop = &stop;
        const std::vector<Discovered> scanned = ScanWithProgress(scan, pool, tick);
        found.insert(found.end(), scanned.begin(), scanned.end());
    }
    const Targets resolved = ResolveTargets(scope, known);
    RunPlan plan;
    plan.targets = resolved.ask;
    // What the scan and the sweep found beyond the known: checked and capped before the
    // command goes to any (a flood of made-up answers is no list of hosts to act on).
    AdmissionLimits admission;
    admission.maxNewPerPass = o.maxNewPerPass;
    admission.checkMs = std::max(1, o.limits.timeoutMs / 2);
    admission.httpPort = o.limits.httpPort;
    admission.udpPort = o.limits.udpPort;
    const Admitted more = AdmitNewHosts(found, resolved.ask, 0, admission);
    if (more.dropped.total() > 0)
        std::fprintf(stderr, "tavrinctl: %s\n", DroppedText(more.dropped).c_str());
    plan.targets.insert(plan.targets.end(), more.hosts.begin(), more.hosts.end());
    std::sort(plan.targets.begin(), plan.targets.end());
    for (std::uint32_t a : SilentKnown(resolved, plan.targets))
        plan.offline.push_back(
            {AddressText(a), RunOutcome::kSkipped,
             "offline: no answer to the sweep within " + std::to_string(o.limits.timeoutMs) + " ms",
             request, 0});
    return plan;
}

// A destructive command goes ahead only with --yes; false: refused, with the hosts it would
// have acted on.
bool ConfirmedDestructive(const CtlOptions& o, const FleetCommand& command,
                          const std::vector<std::uint32_t>& targets) {
    if (!command.destructive || o.yes) return true;
    std::string list;
    for (std::uint32_t a : targets) list += (list.empty() ? "" : " ") + AddressText(a);
    std::fprintf(stderr,
                 "tavrinctl: %s is destructive; it would act on %zu host(s): %s\n"
                 "tavrinctl: nothing sent; add --yes to go ahead\n",
                 command.name, targets.size(), list.c_str());
    return false;
}

// The command on every target, at most the pool's size at once; once `stop` is set, the hosts
// not yet asked are not reached. Each result goes to `done` as it comes (any worker thread).
std::vector<RunResult> RunOnAll(const FleetCommand& command,
                                const std::vector<std::uint32_t>& targets, const Setup& setup,
                                const RunPolicy& policy, const ProbeLimits& limits,
                                WorkerPool& pool, const std::function<void()>& tick,
                                const std::function<void(const RunResult&)>& done,
                                const std::atomic<bool>& recordBroken) {
    std::vector<RunResult> results(targets.size());
    Progress progress(command.name);
    pool.Run(
        targets.size(),
        [&](std::size_t i) {
            const std::string address = AddressText(targets[i]);
            if (policy.stop->load()) {
                results[i] = {address, RunOutcome::kNotReached,
                              recordBroken ? "not asked: the results could not be written"
                                           : "interrupted before it was asked",
                              RequestText(command, policy.channel), 0};
            } else {
                results[i] = RunOnHost(command, address, setup.logins.For(address), policy, limits);
            }
            done(results[i]);
        },
        [&](std::size_t finished, std::size_t count) {
            tick();
            progress.Count(finished, count);
        });
    return results;
}

// The results could not be written: what the run did and did not do, on standard error.
int RecordFailed(const RunRecord& record, const std::vector<RunResult>& results) {
    const auto notReached = std::count_if(results.begin(), results.end(), [](const RunResult& r) {
        return r.outcome == RunOutcome::kNotReached;
    });
    std::fprintf(stderr,
                 "tavrinctl: cannot write the results: %s; %zu of %zu host(s) not acted on "
                 "(what was written, --retry-failed takes up)\n",
                 std::strerror(record.error()), static_cast<std::size_t>(notReached),
                 results.size());
    return kExitTrouble;
}

// Writes the results; the exit status they give.
int Report(const CtlOptions& o, const FleetCommand& command, int channel,
           const std::vector<RunResult>& results, const StopSignals& signals, bool wasInterrupted,
           RunRecord& record) {
    const std::string signalName = !wasInterrupted              ? ""
                                   : signals.signal() == SIGINT ? "SIGINT"
                                                                : "SIGTERM";
    if (o.format == Format::kJson) {
        const std::string time = IsoTime(static_cast<std::int64_t>(std::time(nullptr)));
        if (record.error() ||
            !record.Finish(RunResultsTail(signalName, time),
                           RunResultsText(command, channel, results, signalName, time)))
            return RecordFailed(record, results);
    } else {
        PrintRunTable(stdout, results);
    }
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
    const RunPlan plan = PlanRun(o, setup, o.retryFailed.empty() ? setup.addresses : retry.failed,
                                 RequestText(command, channel), pool, stop, interrupted);

    if (o.dryRun) {
        PrintDryRun(command, channel, plan.targets, setup.logins, o.format);
        return interrupted() ? signals.ExitStatus() : kExitOk;
    }
    if (!ConfirmedDestructive(o, command, plan.targets)) return kExitNeedsYes;

    NoteLogins(setup);
    // With --json, the record of what was done is written before any host is acted on and
    // with each result: when it cannot be, no further host is.
    std::fflush(stdout);
    RunRecord record(STDOUT_FILENO);
    std::atomic<bool> recordBroken{false};
    if (o.format == Format::kJson) {
        std::vector<std::string> hosts;
        for (std::uint32_t a : plan.targets) hosts.push_back(AddressText(a));
        for (const RunResult& r : plan.offline) hosts.push_back(r.address);
        bool ok = record.Begin(RunResultsHead(command, channel, hosts));
        for (const RunResult& r : plan.offline) ok = ok && record.Add(RunResultLine(r));
        if (!ok) {
            recordBroken = true;
            stop = true;
        }
    }
    RunPolicy policy;
    policy.channel = channel;
    policy.whileRecording = o.whileRecording;
    policy.stop = &stop;
    const auto recorded = [&](const RunResult& r) {
        if (o.format == Format::kJson && !record.Add(RunResultLine(r))) {
            recordBroken = true;
            stop = true;
        }
    };
    std::vector<RunResult> results = RunOnAll(command, plan.targets, setup, policy, o.limits, pool,
                                              interrupted, recorded, recordBroken);
    results.insert(results.end(), plan.offline.begin(), plan.offline.end());
    std::sort(results.begin(), results.end(), [](const RunResult& x, const RunResult& y) {
        return ParseAddress(x.address) < ParseAddress(y.address);
    });
    if (recordBroken) return RecordFailed(record, results);
    return Report(o, command, channel, results, signals, interrupted(), record);
}

}  // namespace tavrin::ctl
