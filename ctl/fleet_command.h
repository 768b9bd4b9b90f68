#pragma once
// The console's host commands, for `run` on many hosts: what each sends and whether it is
// destructive (then it needs --yes and skips a recording host unless --while-recording).

#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "ctl/host_exchange.h"
#include "logins/login_book.h"

namespace tavrin::ctl {

using logins::Login;

enum class Channel {
    kHttpCommand,   // SendCommand: ok when the answer holds "OK"
    kHttpSet,       // SetParamWithReply: ok when the answer holds "OK"
    kStorageMount,  // QueryParam of the status; when not ready, the request (the console's
                    // U盘/硬盘)
    kUdpCommand,    // the UDP command word, confirmed by "<host>:Done"
    kUdpAfterUsb,   // the UDP command after a check that the USB storage is ready (修复IE)
};

struct FleetCommand {
    const char* name;
    std::string (*request)(int channel);  // assignments, or the UDP command word
    Channel channel;
    bool destructive;
    const char* summary;
    std::string_view statusName = {};  // kStorageMount, kUdpAfterUsb: the status parameter
};

std::span<const FleetCommand> FleetCommands();
const FleetCommand* FindFleetCommand(std::string_view name);

// The request text for a host, e.g. "display_mode=0&channel_id=2" (channel: layout-single).
std::string RequestText(const FleetCommand& command, int channel);
// How a dry run describes what goes to the host at address.
std::string DryRunText(const FleetCommand& command, int channel, std::string_view address);

enum class RunOutcome {
    kOk,
    kFailed,
    kSkipped,     // offline, or left alone (recording)
    kNotReached,  // an interrupted run did not act on it; --retry-failed takes it again
};

struct RunResult {
    std::string address;
    RunOutcome outcome = RunOutcome::kFailed;
    std::string reason;
    std::string request;
    double ms = 0;
};

struct RunPolicy {
    int channel = 0;
    bool whileRecording = false;
    const std::atomic<bool>* stop = nullptr;  // set: the command itself is no longer sent
};

// Asks the host's state first (offline: skipped; recording and a destructive command: skipped
// unless whileRecording), then sends the command, unless policy.stop was set meanwhile (then
// RunOutcome::kNotReached). UDP commands go to the host's own address.
RunResult RunOnHost(const FleetCommand& command, const std::string& address, const Login* login,
                    const RunPolicy& policy, const ProbeLimits& limits);

}  // namespace tavrin::ctl
