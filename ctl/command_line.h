#pragma once
// tavrinctl's command line: COMMAND [OPTIONS] [ARGS], every option also as --name=value, the
// defaults of some from the environment. Nothing here touches the network.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/discovery.h"
#include "ctl/discovery_admission.h"
#include "ctl/host_exchange.h"
#include "ctl/metrics_exporter.h"

namespace tavrin::ctl {

enum class Format { kTable, kJson, kCsv, kWideTable };

// Exit statuses, documented in --help and the man page.
inline constexpr int kExitOk = 0;
inline constexpr int kExitHostsFailed = 1;  // a host was down (status) or a command failed (run)
inline constexpr int kExitUsage = 2;        // bad input; nothing was sent
inline constexpr int kExitNeedsYes = 3;     // destructive command without --yes; nothing sent
inline constexpr int kExitTrouble = 4;      // the tool itself could not work (listen, write)

struct CtlOptions {
    std::string command;     // scan, status, run, export, serve, forget, picture
    std::string runCommand;  // run: the host command
    std::vector<std::string> hosts;
    std::vector<std::string> ranges;
    bool scan = false;
    bool noBroadcast = false;
    Format format = Format::kTable;
    bool watch = false;
    int everySeconds = 5;
    int count = 0;  // --watch passes, 0: until interrupted
    bool dryRun = false;
    bool yes = false;
    bool whileRecording = false;
    int channel = 0;
    std::string retryFailed;
    std::string listen = kDefaultListen;
    int intervalSeconds = kDefaultPollIntervalMs / 1000;
    std::vector<std::string> expectedStorage;  // serve: "usb", "hdd"
    std::string webConfigFile;                 // serve: TLS and logins, "": none
    std::string credentials;
    std::string store;  // "": ./nothing.db, else the searcher's
    std::string hostsFile;
    int rate = kDefaultProbeRate;  // sweep probes a second
    bool wide = false;
    bool down = false;
    std::string inventory;  // "" until the command line or environment sets it: the default
    ProbeLimits limits;
    int parallel = 64;
    int windowMs = 3000;
    int maxNewPerPass = kDefaultMaxNewHosts;  // hosts a scan or a sweep adds to the known, a pass
    int maxHosts = kDefaultMaxHosts;          // known hosts a scan or a sweep adds up to
    std::string snapshotDir;                  // picture: "" for no snapshots
    int snapshotWidth = 320;
    int streams = 16;  // picture: checks at once
    int pictureSeconds = 6;
    int pictureIntervalSeconds = 60;   // serve: 0, no picture checks
    double pictureBandwidthMbit = 50;  // serve: the checks' megabits a second, 0: no cap
    bool help = false;                 // COMMAND --help, or --help alone (command empty)
    bool version = false;
};

struct ParsedCommandLine {
    CtlOptions options;
    std::string error;  // one line; empty when the line is good
};

using EnvironmentFn = std::function<const char*(const char* name)>;

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const EnvironmentFn& environment);

// The --help text of a command ("" for the program's own).
std::string HelpText(const std::string& command);

// The options as the table that defines them lists them (for the manual page's check).
struct OptionName {
    std::string_view name;         // "--timeout"
    std::string_view environment;  // "TAVRINCTL_TIMEOUT_MS", empty when none
};
std::vector<OptionName> OptionNames();

}  // namespace tavrin::ctl
