#include "ctl/command_line.h"

#include <charconv>
#include <map>
#include <set>

#include "ctl/fleet_command.h"

namespace tavrin::ctl {
namespace {

const std::set<std::string> kCommands{"scan", "status", "run", "export", "serve"};

// The options each command takes (the common probe options are added to all of them).
const std::map<std::string, std::set<std::string>> kCommandOptions{
    {"scan", {"--range", "--no-broadcast", "--window", "--json", "--csv"}},
    {"status",
     {"--scan", "--range", "--no-broadcast", "--window", "--json", "--csv", "--watch", "--every",
      "--count", "--credentials", "--store", "--parallel", "--inventory"}},
    {"run",
     {"--scan", "--range", "--no-broadcast", "--window", "--json", "--dry-run", "--yes",
      "--while-recording", "--channel", "--retry-failed", "--credentials", "--store",
      "--parallel"}},
    {"export",
     {"--scan", "--range", "--no-broadcast", "--window", "--json", "--csv", "--credentials",
      "--store", "--parallel", "--inventory"}},
    {"serve",
     {"--scan", "--range", "--no-broadcast", "--window", "--listen", "--interval", "--credentials",
      "--store", "--parallel", "--inventory"}},
};
const std::set<std::string> kCommon{"--timeout", "--retries", "--help", "-h"};
const std::set<std::string> kWithValue{
    "--range",        "--window",  "--every",    "--count",       "--channel",
    "--retry-failed", "--listen",  "--interval", "--credentials", "--store",
    "--parallel",     "--timeout", "--retries",  "--inventory"};

bool Number(const std::string& text, int min, int max, int& out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < min ||
        value > max)
        return false;
    out = value;
    return true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const EnvironmentFn& environment) {
    ParsedCommandLine parsed;
    CtlOptions& o = parsed.options;
    std::string& error = parsed.error;

    // Defaults from the environment first, so the command line wins.
    const auto fromEnvironment = [&](const char* name, const char* option, auto apply) {
        const char* value = environment ? environment(name) : nullptr;
        if (value && *value && !apply(std::string(value)) && error.empty())
            error = std::string("environment ") + name + ": bad value for " + option;
    };
    int timeoutMs = o.limits.timeoutMs, retries = o.limits.retries;
    fromEnvironment("TAVRINCTL_TIMEOUT_MS", "--timeout",
                    [&](const std::string& v) { return Number(v, 50, 60000, timeoutMs); });
    fromEnvironment("TAVRINCTL_RETRIES", "--retries",
                    [&](const std::string& v) { return Number(v, 0, 5, retries); });
    fromEnvironment("TAVRINCTL_PARALLEL", "--parallel",
                    [&](const std::string& v) { return Number(v, 1, 1024, o.parallel); });
    fromEnvironment("TAVRINCTL_WINDOW_MS", "--window",
                    [&](const std::string& v) { return Number(v, 100, 60000, o.windowMs); });
    fromEnvironment("TAVRINCTL_INTERVAL", "--interval",
                    [&](const std::string& v) { return Number(v, 1, 86400, o.intervalSeconds); });
    fromEnvironment("TAVRINCTL_LISTEN", "--listen", [&](const std::string& v) {
        o.listen = v;
        return true;
    });
    fromEnvironment("TAVRINCTL_CREDENTIALS", "--credentials", [&](const std::string& v) {
        o.credentials = v;
        return true;
    });
    fromEnvironment("TAVRINCTL_INVENTORY", "--inventory", [&](const std::string& v) {
        o.inventory = v;
        return true;
    });
    fromEnvironment("TAVRINCTL_STORE", "--store", [&](const std::string& v) {
        o.store = v;
        return true;
    });
    if (!error.empty()) return parsed;

    std::size_t i = 0;
    if (args.empty()) {
        error = "no command (see tavrinctl --help)";
        return parsed;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        o.help = true;
        if (args.size() > 1 && kCommands.count(args[1])) o.command = args[1];
        return parsed;
    }
    if (args[0] == "--version") {
        o.version = true;
        return parsed;
    }
    if (!kCommands.count(args[0])) {
        const std::string shown = args[0].substr(0, args[0].find('='));
        error = (shown.rfind("-", 0) == 0 ? "unknown option '" : "unknown command '") +
                shown.substr(0, 40) + "' (see tavrinctl --help)";
        return parsed;
    }
    o.command = args[i++];
    const std::set<std::string>& allowed = kCommandOptions.at(o.command);
    bool formatSet = false;
    bool onlyArguments = false;
    for (; i < args.size() && error.empty(); ++i) {
        std::string arg = args[i];
        if (onlyArguments || arg.empty() || arg[0] != '-' || arg == "-") {
            if (o.command == "run" && o.runCommand.empty() && o.hosts.empty())
                o.runCommand = arg;
            else
                o.hosts.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyArguments = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // The option's name only: a value may be something that must not be echoed.
        if (!allowed.count(arg) && !kCommon.count(arg)) {
            error = "unknown option '" + arg.substr(0, 40) + "' for " + o.command +
                    " (see tavrinctl " + o.command + " --help)";
            break;
        }
        if (kWithValue.count(arg)) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error = arg + " needs a value";
                    break;
                }
                value = args[++i];
            }
        } else if (hasValue) {
            error = arg + " takes no value";
            break;
        }
        const auto number = [&](int min, int max, int& field) {
            if (!Number(value, min, max, field))
                error = arg + " takes a number from " + std::to_string(min) + " to " +
                        std::to_string(max);
        };
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--range")
            o.ranges.push_back(value);
        else if (arg == "--scan")
            o.scan = true;
        else if (arg == "--no-broadcast")
            o.noBroadcast = true;
        else if (arg == "--window")
            number(100, 60000, o.windowMs);
        else if (arg == "--json" || arg == "--csv") {
            const Format f = arg == "--json" ? Format::kJson : Format::kCsv;
            if (formatSet && o.format != f) error = "--json and --csv exclude each other";
            o.format = f;
            formatSet = true;
        } else if (arg == "--watch")
            o.watch = true;
        else if (arg == "--every")
            number(1, 3600, o.everySeconds);
        else if (arg == "--count")
            number(0, 1000000, o.count);
        else if (arg == "--dry-run")
            o.dryRun = true;
        else if (arg == "--yes")
            o.yes = true;
        else if (arg == "--while-recording")
            o.whileRecording = true;
        else if (arg == "--channel")
            number(0, 3, o.channel);
        else if (arg == "--retry-failed")
            o.retryFailed = value;
        else if (arg == "--listen")
            o.listen = value;
        else if (arg == "--interval")
            number(1, 86400, o.intervalSeconds);
        else if (arg == "--credentials")
            o.credentials = value;
        else if (arg == "--store")
            o.store = value;
        else if (arg == "--inventory")
            o.inventory = value;
        else if (arg == "--parallel")
            number(1, 1024, o.parallel);
        else if (arg == "--timeout")
            number(50, 60000, timeoutMs);
        else if (arg == "--retries")
            number(0, 5, retries);
    }
    o.limits.timeoutMs = timeoutMs;
    o.limits.retries = retries;
    if (!error.empty() || o.help) return parsed;

    if (o.command == "export" && !formatSet)
        error = "export needs --csv or --json";
    else if (o.command == "run" && o.runCommand.empty() && o.retryFailed.empty())
        error = "run needs a COMMAND (see tavrinctl run --help)";
    else if (o.command == "run" && !o.runCommand.empty() && !FindFleetCommand(o.runCommand))
        error =
            "unknown host command '" + o.runCommand.substr(0, 40) + "' (see tavrinctl run --help)";
    else if (o.command == "run" && !o.retryFailed.empty() &&
             (!o.hosts.empty() || o.scan || !o.ranges.empty()))
        error = "--retry-failed takes its hosts from the results file; give no hosts";
    else if (o.command == "scan" && !o.hosts.empty())
        error = "scan takes no hosts; use --range";
    else if (o.command == "scan" && o.noBroadcast && o.ranges.empty())
        error = "scan --no-broadcast needs --range";
    else if (o.command != "scan" && o.hosts.empty() && !o.scan && o.ranges.empty() &&
             o.retryFailed.empty())
        error = "no hosts: give addresses or ranges, --scan or --range";
    else if (o.watch && o.format == Format::kCsv)
        error = "--watch writes a table or JSON lines";
    return parsed;
}

std::string HelpText(const std::string& command) {
    static const char* const kCommon =
        "\nProbe options (every command that asks hosts):\n"
        "  --timeout MS       one exchange's time-out (TAVRINCTL_TIMEOUT_MS, 1000)\n"
        "  --retries N        further tries after a quick failure or a lost datagram\n"
        "                     (TAVRINCTL_RETRIES, 1); a time-out is not tried again\n";
    static const char* const kLogins =
        "  --parallel N       requests in flight at most (TAVRINCTL_PARALLEL, 64)\n"
        "  --credentials FILE logins, mode 0600: lines 'ADDRESS USER PASSWORD', '*' for the\n"
        "                     default pair, '#' comments (TAVRINCTL_CREDENTIALS)\n"
        "  --store FILE       otherwise the searcher's encrypted store (TAVRINCTL_STORE,\n"
        "                     nothing.db in the current directory)\n";
    static const char* const kInventory =
        "  --inventory FILE   where first sightings are kept across runs (TAVRINCTL_INVENTORY,\n"
        "                     ~/.local/state/tavrin/tavrinctl-inventory.json; - for none)\n";
    static const char* const kHosts =
        "Hosts: addresses (10.1.2.3) and ranges (10.1.2.0/24, at most a /16), or\n"
        "  --scan             the hosts that answer a broadcast on every interface\n"
        "  --range R          the hosts of range R that answer a discovery probe (repeatable)\n"
        "  --window MS        discovery window (TAVRINCTL_WINDOW_MS, 3000)\n";
    if (command == "scan")
        return std::string(
                   "Usage: tavrinctl scan [--range R]... [--no-broadcast] [--window MS] "
                   "[--json|--csv]\n\n"
                   "Broadcasts the discovery probe on every interface and probes every address\n"
                   "of each --range by unicast (hosts behind routers), three times within one\n"
                   "window, and lists who answered: address, identifier, mask, gateway, model.\n"
                   "  --range R          A.B.C.D/N, N from 16 to 32 (repeatable)\n"
                   "  --no-broadcast     only the ranges\n"
                   "  --window MS        how long to collect answers (TAVRINCTL_WINDOW_MS, 3000)\n"
                   "  --json, --csv      for scripts (default: a table)\n") +
               kCommon;
    if (command == "status")
        return std::string(
                   "Usage: tavrinctl status [HOSTS...|--scan|--range R] [--watch [--every S] "
                   "[--count N]]\n                        [--json|--csv]\n\n"
                   "Asks every host, concurrently: liveness (UDP), login, recording (bit 0x10 of\n"
                   "getalarmstatus), USB and hard-disk storage, title, round-trip time, last "
                   "seen.\n") +
               kHosts +
               "  --watch            ask again every --every seconds (5) and mark what changed:\n"
               "                     appeared, vanished, started or stopped recording\n"
               "  --count N          with --watch: stop after N passes (0: until interrupted)\n"
               "  --json, --csv      for scripts (default: a table); --watch --json writes one\n"
               "                     JSON object a pass\n" +
               kLogins + kInventory + kCommon + "Exit status 1 when a host is down.\n";
    if (command == "run") {
        std::string text =
            "Usage: tavrinctl run COMMAND [HOSTS...|--scan|--range R] [--dry-run] [--yes]\n"
            "                     [--while-recording] [--channel N] [--json]\n"
            "       tavrinctl run [COMMAND] --retry-failed RESULTS.json [--yes] ...\n\n"
            "Sends a host command to every host, one result row per host: ok, failed (with\n"
            "the reason) or skipped (offline, or recording for a destructive command).\n"
            "  --dry-run          show what would be sent to whom; sends nothing\n"
            "  --yes              needed by destructive commands (marked *)\n"
            "  --while-recording  destructive commands also on recording hosts\n"
            "  --channel N        layout-single: the channel, 0 to 3 (0)\n"
            "  --json             the results as JSON (input of --retry-failed)\n"
            "  --retry-failed F   repeat the command of results file F on its failed hosts\n";
        text += kHosts;
        text += kLogins;
        text += kCommon;
        text += "\nCommands (* destructive):\n";
        for (const FleetCommand& c : FleetCommands()) {
            std::string name = c.name;
            name.resize(18, ' ');
            text += std::string("  ") + name + (c.destructive ? "* " : "  ") + c.summary + "\n";
        }
        return text + "Exit status 1 when a host failed, 3 when --yes is missing.\n";
    }
    if (command == "export")
        return std::string(
                   "Usage: tavrinctl export --csv|--json [HOSTS...|--scan|--range R]\n\n"
                   "The inventory for a spreadsheet or a script: every field of status --json, "
                   "first seen\nincluded.\n") +
               kHosts + kLogins + kInventory + kCommon;
    if (command == "serve")
        return std::string(
                   "Usage: tavrinctl serve [HOSTS...|--scan|--range R] [--listen ADDR:PORT]\n"
                   "                       [--interval S]\n\n"
                   "A Prometheus exporter: polls its hosts in the background and serves the last\n"
                   "results at http://ADDR:PORT/metrics. Ends on SIGTERM or SIGINT.\n") +
               kHosts +
               "  --listen ADDR:PORT where to serve (TAVRINCTL_LISTEN, 127.0.0.1:9720)\n"
               "  --interval S       seconds between polls (TAVRINCTL_INTERVAL, 15)\n" +
               kLogins + kInventory + kCommon;
    return "Usage: tavrinctl COMMAND [OPTIONS] [ARGS]\n\n"
           "Every recording host of a campus from one terminal.\n\n"
           "Commands:\n"
           "  scan     find hosts by broadcast and by probes of ranges\n"
           "  status   what every host is doing (--watch to follow)\n"
           "  run      a host command on many hosts, one result each\n"
           "  export   the inventory as CSV or JSON\n"
           "  serve    a Prometheus exporter (/metrics)\n\n"
           "tavrinctl COMMAND --help shows a command's options; man tavrinctl tells more.\n\n"
           "Exit status: 0 done; 1 a host was down or a command failed on one; 2 bad input\n"
           "(nothing was sent); 3 a destructive command without --yes (nothing sent);\n"
           "4 the tool itself could not work (e.g. the listen address is taken).\n";
}

}  // namespace tavrin::ctl
