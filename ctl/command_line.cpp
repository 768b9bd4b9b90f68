#include "ctl/command_line.h"

#include <algorithm>

#include "cli/option_table.h"
#include "ctl/fleet_command.h"

namespace tavrin::ctl {
namespace {

// The commands, as bits of an option's `commands`.
enum : unsigned {
    kScan = 1,
    kStatus = 2,
    kRun = 4,
    kExport = 8,
    kServe = 16,
    kForget = 32,
    kPicture = 64
};
constexpr unsigned kEvery = kScan | kStatus | kRun | kExport | kServe | kPicture;
// those that log in to hosts (picture: for the titles)
constexpr unsigned kAsking = kStatus | kRun | kExport | kServe | kPicture;
// serve keeps each host's snapshot in memory, in at most kMaxSnapshotBytes.
constexpr int kMaxServeSnapshotWidth = 1920;

struct CommandSpec {
    const char* name;
    unsigned bit;
    const char* usage;  // after "Usage: tavrinctl "
    const char* about;
    const char* summary;  // one line of the program's --help
};

constexpr CommandSpec kCommands[] = {
    {"scan", kScan,
     "scan [--range R]... [--no-broadcast] [--window MS]\n"
     "                      [--json|--csv]",
     "Broadcasts the discovery probe on every interface and probes every address of\n"
     "each --range by unicast (hosts behind routers), three times within one window,\n"
     "and lists who answered: address, identifier, mask, gateway, model. With no\n"
     "interface to broadcast on (loopback aside) it says so and, without ranges,\n"
     "ends with exit status 4.\n",
     "find hosts by broadcast and by probes of ranges"},
    {"status", kStatus,
     "status [HOSTS...|--scan|--range R]\n"
     "                        [--watch [--every S] [--count N]] [--json|--csv]",
     "Asks every host, concurrently: liveness (UDP), login, recording (bit 0x10 of\n"
     "getalarmstatus), USB and hard-disk storage, title, round-trip time, last seen.\n"
     "Exit status 1 when a host is down.\n",
     "what every host is doing (--watch to follow)"},
    {"run", kRun,
     "run COMMAND [HOSTS...|--scan|--range R] [--dry-run] [--yes]\n"
     "                     [--while-recording] [--channel N] [--json]\n"
     "       tavrinctl run [COMMAND] --retry-failed RESULTS.json [--yes] ...",
     "Sends a host command to every host, one result row per host: ok, failed (with\n"
     "the reason) or skipped (offline, or recording for a destructive command).\n"
     "Exit status 1 when a host failed, 3 when --yes is missing.\n",
     "a host command on many hosts, one result each"},
    {"export", kExport, "export --csv|--json [HOSTS...|--scan|--range R]",
     "The inventory for a spreadsheet or a script: every field of status --json, first\n"
     "seen included.\n",
     "the inventory as CSV or JSON"},
    {"serve", kServe,
     "serve [HOSTS...|--scan|--range R] [--listen ADDR:PORT]\n"
     "                       [--interval S] [--picture-interval S]\n"
     "                       [--picture-bandwidth RATE] [--web.config.file FILE]\n"
     "                       [--snapshot-width N]",
     "A Prometheus exporter: polls its hosts in the background and serves the last\n"
     "results at http://ADDR:PORT/metrics, and a page of every room at /. Ends on\n"
     "SIGTERM or SIGINT.\n",
     "a Prometheus exporter (/metrics)"},
    {"picture", kPicture,
     "picture [HOSTS...|--scan|--range R] [--snapshot DIR]\n"
     "                         [--streams N] [--seconds S] [--json|--csv]",
     "Checks every host's live picture (its preview stream, no login) with\n"
     "tavrin-picture (package tavrinctl-picture): ok, black, frozen, no-video,\n"
     "undecodable or unreachable, with codec, size, frame rate, bit rate and key-frame\n"
     "interval; --snapshot writes a JPEG a host. Exit status 1 when a picture is not\n"
     "ok, 4 when tavrin-picture is missing.\n",
     "whether every host's picture is live (black, frozen, missing)"},
    {"forget", kForget, "forget HOSTS... [--inventory FILE]",
     "Removes hosts from the inventory of known hosts: a scanning status, export or\n"
     "serve lists every known host, a silent one as down, until it is forgotten (a\n"
     "running exporter drops it at its next pass). Exit status 1 when none of the\n"
     "hosts was known.\n",
     "remove hosts that are gone for good from the known hosts"},
};

const CommandSpec* FindCommand(std::string_view name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// What an option does with its value: "" when it took it, else what is wrong with it (the
// caller puts the option's name in front; the value itself is never shown).
using Apply = std::string (*)(CtlOptions& o, const std::string& value);

using cli::Number;

std::string Set(bool& field) {
    field = true;
    return "";
}

std::string Text(std::string& field, const std::string& value) {
    field = value;
    return "";
}

std::string Add(std::vector<std::string>& list, const std::string& value) {
    list.push_back(value);
    return "";
}

std::string StorageList(std::vector<std::string>& list, const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != ',' && value[i] != ' ') {
            word += value[i];
            continue;
        }
        if (word.empty()) continue;
        if (word != "usb" && word != "hdd") return "takes usb, hdd or both";
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        word.clear();
    }
    list = std::move(words);
    return "";
}

// A decimal number of at most 3 places ("2.5") in [0, max]; no sign, exponent or name.
std::string Decimal(const std::string& text, double max, double& out) {
    const auto wrong = [max] {
        return "takes a number from 0 to " + std::to_string(static_cast<int>(max)) +
               " (such as 2.5)";
    };
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string part = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || whole.size() > 9 || !digits(whole) || !digits(part) || part.size() > 3 ||
        (point != std::string::npos && part.empty()))
        return wrong();
    double value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    double place = 0.1;
    for (char c : part) {
        value += (c - '0') * place;
        place /= 10;
    }
    if (value > max) return wrong();
    out = value;
    return "";
}

std::string SetFormat(CtlOptions& o, Format f) {
    if (o.format != Format::kTable && o.format != f)
        return f == Format::kJson ? "and --csv exclude each other"
                                  : "and --json exclude each other";
    o.format = f;
    return "";
}

// Every option of every command, once: its name, its value, the commands that take it, the
// environment variable that gives its default, its help and what it does. --help (also -h)
// is every command's, from the option table itself.
struct OptionSpec {
    const char* name;
    const char* value;  // the value's name in the help; nullptr: a switch
    unsigned commands;
    const char* environment;  // nullptr: none
    const char* byDefault;    // what the help says it is when not given; nullptr: nothing
    const char* help;
    Apply apply;
};

const OptionSpec kOptions[] = {
    // name, value, commands, environment, default, help, what it does
    {"--scan", nullptr, kAsking, nullptr, nullptr,
     "the hosts that answer a broadcast on every interface",
     [](CtlOptions& o, const std::string&) { return Set(o.scan); }},
    {"--range", "R", kEvery, nullptr, nullptr,
     "the hosts of range R (A.B.C.D/N, N from 16 to 32) that answer a discovery probe by "
     "unicast, for hosts behind routers (repeatable)",
     [](CtlOptions& o, const std::string& v) { return Add(o.ranges, v); }},
    {"--hosts-file", "FILE", kAsking, nullptr, nullptr,
     "more hosts: addresses and ranges, any number a line, '#' comments (- for standard input)",
     [](CtlOptions& o, const std::string& v) { return Text(o.hostsFile, v); }},
    {"--rate", "N", kEvery, "TAVRINCTL_RATE", "5000",
     "probes a second at most when a range is swept address by address",
     [](CtlOptions& o, const std::string& v) { return Number(v, 10, 100000, o.rate); }},
    {"--no-broadcast", nullptr, kEvery, nullptr, nullptr, "with --scan or scan: only the ranges",
     [](CtlOptions& o, const std::string&) { return Set(o.noBroadcast); }},
    {"--window", "MS", kEvery, "TAVRINCTL_WINDOW_MS", "3000", "how long to collect answers",
     [](CtlOptions& o, const std::string& v) { return Number(v, 100, 60000, o.windowMs); }},
    {"--max-new", "N", kAsking, "TAVRINCTL_MAX_NEW", "256",
     "hosts not known before that a pass takes from what the scan or the sweep found (each "
     "checked first: its answer names its sender, its HTTP port or the liveness question "
     "answers); the rest are left out and counted",
     [](CtlOptions& o, const std::string& v) { return Number(v, 0, 262144, o.maxNewPerPass); }},
    {"--max-hosts", "N", kStatus | kExport | kServe | kPicture, "TAVRINCTL_MAX_HOSTS", "4096",
     "known hosts (inventory, earlier passes) beyond which a scan or a sweep adds none",
     [](CtlOptions& o, const std::string& v) { return Number(v, 0, 262144, o.maxHosts); }},
    {"--json", nullptr, kScan | kStatus | kRun | kExport | kPicture, nullptr, nullptr,
     "JSON for scripts (default: a table); --watch --json writes one JSON object a pass; run "
     "--json is the input of --retry-failed",
     [](CtlOptions& o, const std::string&) { return SetFormat(o, Format::kJson); }},
    {"--csv", nullptr, kScan | kStatus | kExport | kPicture, nullptr, nullptr,
     "CSV for a spreadsheet",
     [](CtlOptions& o, const std::string&) { return SetFormat(o, Format::kCsv); }},
    {"--wide", nullptr, kStatus, nullptr, nullptr,
     "the table with every column (identifier, last seen, note) instead of 80 columns",
     [](CtlOptions& o, const std::string&) { return Set(o.wide); }},
    {"--down", nullptr, kStatus | kExport, nullptr, nullptr, "only the hosts that are down",
     [](CtlOptions& o, const std::string&) { return Set(o.down); }},
    {"--watch", nullptr, kStatus, nullptr, nullptr,
     "ask again every --every seconds and mark what changed: appeared, vanished, started or "
     "stopped recording",
     [](CtlOptions& o, const std::string&) { return Set(o.watch); }},
    {"--every", "S", kStatus, nullptr, "5", "with --watch: seconds between passes",
     [](CtlOptions& o, const std::string& v) { return Number(v, 1, 3600, o.everySeconds); }},
    {"--count", "N", kStatus, nullptr, "0: until interrupted", "with --watch: stop after N passes",
     [](CtlOptions& o, const std::string& v) { return Number(v, 0, 1000000, o.count); }},
    {"--dry-run", nullptr, kRun, nullptr, nullptr, "show what would be sent to whom; sends nothing",
     [](CtlOptions& o, const std::string&) { return Set(o.dryRun); }},
    {"--yes", nullptr, kRun, nullptr, nullptr, "needed by destructive commands (marked *)",
     [](CtlOptions& o, const std::string&) { return Set(o.yes); }},
    {"--while-recording", nullptr, kRun, nullptr, nullptr,
     "destructive commands also on recording hosts",
     [](CtlOptions& o, const std::string&) { return Set(o.whileRecording); }},
    {"--channel", "N", kRun, nullptr, "0", "layout-single: the channel, 0 to 3",
     [](CtlOptions& o, const std::string& v) { return Number(v, 0, 3, o.channel); }},
    {"--retry-failed", "F", kRun, nullptr, nullptr,
     "repeat the command of results file F (run --json) on its failed hosts",
     [](CtlOptions& o, const std::string& v) { return Text(o.retryFailed, v); }},
    {"--listen", "ADDR:PORT", kServe, "TAVRINCTL_LISTEN", "127.0.0.1:9720",
     "where to serve: an address, a host name (its IPv4 address) or none (:PORT, every "
     "interface)",
     [](CtlOptions& o, const std::string& v) { return Text(o.listen, v); }},
    {"--interval", "S", kServe, "TAVRINCTL_INTERVAL", "15", "seconds between polls",
     [](CtlOptions& o, const std::string& v) { return Number(v, 1, 86400, o.intervalSeconds); }},
    {"--storage", "LIST", kServe, "TAVRINCTL_STORAGE", "none",
     "the storage every room is meant to have: usb, hdd or both (commas or spaces between); "
     "the storage alert looks only at these",
     [](CtlOptions& o, const std::string& v) { return StorageList(o.expectedStorage, v); }},
    {"--web.config.file", "FILE", kServe, "TAVRINCTL_WEB_CONFIG_FILE", nullptr,
     "TLS and logins for every page, in the YAML of the Prometheus exporters (tls_server_config, "
     "basic_auth_users with bcrypt hashes); without it, plain HTTP, open to anyone, and no room "
     "pictures",
     [](CtlOptions& o, const std::string& v) { return Text(o.webConfigFile, v); }},
    {"--snapshot", "DIR", kPicture, nullptr, nullptr,
     "a JPEG of each host's last key frame in DIR, named by its address (made when missing)",
     [](CtlOptions& o, const std::string& v) { return Text(o.snapshotDir, v); }},
    {"--snapshot-width", "N", kPicture | kServe, "TAVRINCTL_SNAPSHOT_WIDTH", "320",
     "the snapshots' width in pixels (the aspect kept, never enlarged); serve keeps one a host "
     "in memory, at most 1920 wide",
     [](CtlOptions& o, const std::string& v) { return Number(v, 16, 3840, o.snapshotWidth); }},
    {"--picture-interval", "S", kServe, "TAVRINCTL_PICTURE_INTERVAL", "60",
     "seconds in which every host's picture is checked once (the checks spread over them); 0: "
     "no picture checks",
     [](CtlOptions& o, const std::string& v) {
         return Number(v, 0, 86400, o.pictureIntervalSeconds);
     }},
    {"--picture-bandwidth", "RATE", kServe, "TAVRINCTL_PICTURE_BANDWIDTH", "50",
     "megabits a second the picture checks read at most on average (decimals allowed); a check "
     "waits until the cap has room for what its host's last one read; 0: no cap but --streams",
     [](CtlOptions& o, const std::string& v) {
         return Decimal(v, 100000, o.pictureBandwidthMbit);
     }},
    {"--streams", "N", kPicture | kServe, "TAVRINCTL_STREAMS", "16",
     "preview streams read at once at most (each a host's bit rate for a few seconds)",
     [](CtlOptions& o, const std::string& v) { return Number(v, 1, 256, o.streams); }},
    {"--seconds", "S", kPicture | kServe, "TAVRINCTL_PICTURE_SECONDS", "6",
     "one host's picture check at most, connecting included",
     [](CtlOptions& o, const std::string& v) { return Number(v, 2, 60, o.pictureSeconds); }},
    {"--parallel", "N", kAsking, "TAVRINCTL_PARALLEL", "64", "requests in flight at most",
     [](CtlOptions& o, const std::string& v) { return Number(v, 1, 1024, o.parallel); }},
    {"--credentials", "FILE", kAsking, "TAVRINCTL_CREDENTIALS", nullptr,
     "logins, mode 0600: lines 'ADDRESS USER PASSWORD', '*' for the default pair, '#' comments",
     [](CtlOptions& o, const std::string& v) { return Text(o.credentials, v); }},
    {"--store", "FILE", kAsking, "TAVRINCTL_STORE",
     "./nothing.db, else ${XDG_DATA_HOME:-~/.local/share}/tavrin/nothing.db",
     "otherwise the searcher's encrypted store",
     [](CtlOptions& o, const std::string& v) { return Text(o.store, v); }},
    {"--inventory", "FILE", kStatus | kExport | kServe | kForget | kPicture, "TAVRINCTL_INVENTORY",
     "~/.local/state/tavrin/tavrinctl-inventory.json",
     "the known hosts, with when each was first and last seen, kept across runs (- for none)",
     [](CtlOptions& o, const std::string& v) { return Text(o.inventory, v); }},
    {"--timeout", "MS", kEvery, "TAVRINCTL_TIMEOUT_MS", "1000",
     "one exchange's time-out, connecting included",
     [](CtlOptions& o, const std::string& v) { return Number(v, 50, 60000, o.limits.timeoutMs); }},
    {"--retries", "N", kEvery, "TAVRINCTL_RETRIES", "1",
     "further tries after a quick failure or a lost datagram; a time-out is not tried again",
     [](CtlOptions& o, const std::string& v) { return Number(v, 0, 5, o.limits.retries); }},
};

// The options of the commands in `commands`, setting o.
std::vector<cli::Option> BoundOptions(CtlOptions& o, unsigned commands) {
    std::vector<cli::Option> options;
    for (const OptionSpec& spec : kOptions) {
        if ((spec.commands & commands) == 0) continue;
        const Apply apply = spec.apply;
        options.push_back({spec.name, spec.value ? spec.value : "", spec.help,
                           [&o, apply](const std::string& value) { return apply(o, value); },
                           spec.environment ? spec.environment : "",
                           spec.byDefault ? spec.byDefault : ""});
    }
    return options;
}

// The checks that need the whole line.
std::string CheckWholeLine(const CtlOptions& o) {
    if (o.command == "export" && o.format == Format::kTable) return "export needs --csv or --json";
    if (o.command == "run" && o.runCommand.empty() && o.retryFailed.empty())
        return "run needs a COMMAND (see tavrinctl run --help)";
    if (o.command == "run" && !o.runCommand.empty() && !FindFleetCommand(o.runCommand))
        return "unknown host command '" + o.runCommand.substr(0, 40) +
               "' (see tavrinctl run --help)";
    if (o.command == "run" && !o.retryFailed.empty() &&
        (!o.hosts.empty() || o.scan || !o.ranges.empty()))
        return "--retry-failed takes its hosts from the results file; give no hosts";
    if (o.command == "scan" && !o.hosts.empty()) return "scan takes no hosts; use --range";
    if (o.command == "scan" && o.noBroadcast && o.ranges.empty())
        return "scan --no-broadcast needs --range";
    if (o.command == "forget" && o.hosts.empty()) return "forget needs the hosts to forget";
    if (o.command != "scan" && o.hosts.empty() && !o.scan && o.ranges.empty() &&
        o.retryFailed.empty() && o.hostsFile.empty())
        return "no hosts: give addresses or ranges, --hosts-file, --scan or --range";
    if (o.command == "run" && !o.retryFailed.empty() && !o.hostsFile.empty())
        return "--retry-failed takes its hosts from the results file; give no hosts";
    if (o.command == "serve" && o.snapshotWidth > kMaxServeSnapshotWidth)
        return "--snapshot-width takes 16 to " + std::to_string(kMaxServeSnapshotWidth) +
               " for serve (a snapshot kept in memory is at most 512 KB)";
    if (o.watch && o.format == Format::kCsv) return "--watch writes a table or JSON lines";
    return "";
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const EnvironmentFn& environment) {
    ParsedCommandLine parsed;
    CtlOptions& o = parsed.options;
    std::string& error = parsed.error;

    // Defaults from the environment first, so the command line wins; every bad one is named.
    error = cli::ApplyEnvironment(BoundOptions(o, ~0U), environment);
    if (!error.empty()) return parsed;

    if (args.empty()) {
        error = "no command (see tavrinctl --help)";
        return parsed;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        o.help = true;
        if (args.size() > 1 && FindCommand(args[1])) o.command = args[1];
        return parsed;
    }
    if (args[0] == "--version") {
        o.version = true;
        return parsed;
    }
    const CommandSpec* command = FindCommand(args[0]);
    if (!command) {
        const std::string shown = args[0].substr(0, args[0].find('='));
        error = shown.rfind('-', 0) == 0
                    ? cli::UnknownOption(shown, {"tavrinctl", "", true})
                    : "unknown command '" + shown.substr(0, 40) + "' (see tavrinctl --help)";
        return parsed;
    }
    o.command = command->name;
    const cli::Parsed line =
        cli::ParseOptions(BoundOptions(o, command->bit), {args.begin() + 1, args.end()},
                          {"tavrinctl", o.command, true});
    o.help = line.help;
    for (const std::string& arg : line.arguments) {
        if (o.command == "run" && o.runCommand.empty() && o.hosts.empty())
            o.runCommand = arg;
        else
            o.hosts.push_back(arg);
    }
    error = line.error;
    if (error.empty() && !o.help) error = CheckWholeLine(o);
    return parsed;
}

std::string HelpText(const std::string& name) {
    const CommandSpec* command = FindCommand(name);
    if (!command) {
        std::string text =
            "Usage: tavrinctl COMMAND [OPTIONS] [ARGS]\n"
            "       tavrinctl --help | --version\n\n"
            "Every recording host of a campus from one terminal.\n\n"
            "Commands:\n";
        for (const CommandSpec& c : kCommands) {
            std::string commandName = c.name;
            commandName.resize(9, ' ');
            text += "  " + commandName + c.summary + "\n";
        }
        return text +
               "\ntavrinctl COMMAND --help shows a command's options; man tavrinctl tells more.\n"
               "Every option is also --name=value; an environment variable gives the default of\n"
               "those that name one.\n\n"
               "Exit status: 0 done; 1 a host was down or a command failed on one; 2 bad input\n"
               "(nothing was sent); 3 a destructive command without --yes (nothing sent);\n"
               "4 the tool itself could not work (e.g. the listen address is taken, or no\n"
               "network interface to broadcast on and nothing else to ask).\n";
    }
    std::string text = std::string("Usage: tavrinctl ") + command->usage + "\n\n" + command->about;
    if ((command->bit & (kAsking | kForget)) != 0)
        text +=
            "Hosts: addresses (10.1.2.3) and ranges (10.1.2.0/24, 10.1.2.10-20,\n"
            "10.1.2.250-10.1.3.9; each at most a /16, 262144 addresses in all). A range is\n"
            "swept first (the discovery probe at --rate; a directly attached one by\n"
            "broadcast): only hosts that answer or are known become rows.\n";
    CtlOptions scratch;  // the help's options set nothing
    text += "\nOptions:\n" + cli::OptionsHelp(BoundOptions(scratch, command->bit));
    if (command->bit == kRun) {
        text += "\nCommands (* destructive):\n";
        for (const FleetCommand& c : FleetCommands()) {
            std::string commandName = c.name;
            commandName.resize(18, ' ');
            text += "  " + commandName + (c.destructive ? "* " : "  ") + c.summary + "\n";
        }
    }
    return text;
}

std::vector<OptionName> OptionNames() {
    std::vector<OptionName> names;
    for (const OptionSpec& option : kOptions)
        names.push_back({option.name, option.environment ? option.environment : ""});
    names.push_back({"--help", ""});
    return names;
}

}  // namespace tavrin::ctl
