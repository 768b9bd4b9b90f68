#include "ctl/fleet_command.h"

#include <array>
#include <chrono>

#include "ctl/host_status.h"
#include "protocol/host_vocabulary.h"
#include "protocol/text_codec.h"
#include "protocol/udp_messages.h"

namespace tavrin::ctl {
namespace {

using host::Layout;

constexpr std::array kCommands{
    FleetCommand{"layout-single",
                 [](int channel) { return host::LayoutRequest(Layout::kSingle, channel); },
                 Channel::kHttpCommand, false, "单画面: one channel (--channel 0..3)"},
    FleetCommand{"layout-pip1", [](int) { return host::LayoutRequest(Layout::kInside1); },
                 Channel::kHttpCommand, false, "画中画1"},
    FleetCommand{"layout-quad", [](int) { return host::LayoutRequest(Layout::kQuad); },
                 Channel::kHttpCommand, false, "四画面"},
    FleetCommand{"layout-dual", [](int) { return host::LayoutRequest(Layout::kDual); },
                 Channel::kHttpCommand, false, "双画面"},
    FleetCommand{"layout-pop2", [](int) { return host::LayoutRequest(Layout::kOutside2); },
                 Channel::kHttpCommand, false, "画外画2"},
    FleetCommand{"layout-pop1", [](int) { return host::LayoutRequest(Layout::kOutside1); },
                 Channel::kHttpCommand, false, "画外画1"},
    FleetCommand{"layout-pop3", [](int) { return host::LayoutRequest(Layout::kOutside3); },
                 Channel::kHttpCommand, false, "画外画3"},
    FleetCommand{"record-start", [](int) { return host::RecordRequest(true); },
                 Channel::kHttpCommand, false, "start recording"},
    FleetCommand{"record-stop", [](int) { return host::RecordRequest(false); },
                 Channel::kHttpCommand, false, "stop recording"},
    FleetCommand{"usb-unmount", [](int) { return host::MountRequest(true); },
                 Channel::kStorageMount, false,
                 "U盘: when the USB storage is not ready, usbunmount=8", host::kUsbInsert},
    FleetCommand{"hdd-unmount", [](int) { return host::MountRequest(false); },
                 Channel::kStorageMount, false,
                 "硬盘: when the hard disk is not ready, hddunmount=8", host::kHddInsert},
    FleetCommand{"reboot", [](int) { return std::string(host::kRestart); }, Channel::kHttpSet, true,
                 "重启 over HTTP"},
    FleetCommand{"reboot-udp", [](int) { return std::string(host::kRebootWord); },
                 Channel::kUdpCommand, true, "重启 by UDP (no login needed)"},
    FleetCommand{"reset-web-config", [](int) { return std::string(host::kResetWebConfigWord); },
                 Channel::kUdpCommand, true, "出厂: factory settings of the web configuration"},
    FleetCommand{"reset-activex", [](int) { return std::string(host::kResetActiveXWord); },
                 Channel::kUdpAfterUsb, true,
                 "修复IE: resets the browser control (needs ready USB)", host::kUsbInsert},
    FleetCommand{"usb-format", [](int) { return host::FormatRequest(true); }, Channel::kHttpSet,
                 true, "format the USB storage"},
    FleetCommand{"hdd-format", [](int) { return host::FormatRequest(false); }, Channel::kHttpSet,
                 true, "format the hard disk"},
};

bool IsUdp(Channel c) { return c == Channel::kUdpCommand || c == Channel::kUdpAfterUsb; }

}  // namespace

std::span<const FleetCommand> FleetCommands() { return kCommands; }

const FleetCommand* FindFleetCommand(std::string_view name) {
    for (const FleetCommand& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

std::string RequestText(const FleetCommand& command, int channel) {
    return command.request(channel);
}

std::string DryRunText(const FleetCommand& command, int channel, std::string_view address) {
    // Not const: each is returned, and so moved.
    std::string request = RequestText(command, channel);
    std::string get = "GET " + std::string(host::kRequestPath) + request;
    std::string udp = "UDP \"" + std::string(address) + "," + request + "\"";
    const std::string query =
        "GET " + std::string(host::kQueryPath) + std::string(command.statusName);
    switch (command.channel) {
        case Channel::kHttpCommand:
        case Channel::kHttpSet:
            return get;
        case Channel::kStorageMount:
            return query + ", then when not ready " + get;
        case Channel::kUdpCommand:
            return udp;
        case Channel::kUdpAfterUsb:
            return query + ", then when ready " + udp;
    }
    return request;
}

RunResult RunOnHost(const FleetCommand& command, const std::string& address, const Login* login,
                    const RunPolicy& policy, const ProbeLimits& limits) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r;
    r.address = address;
    r.request = RequestText(command, policy.channel);
    const auto finish = [&](RunOutcome outcome, std::string reason) {
        r.outcome = outcome;
        r.reason = std::move(reason);
        r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
        return r;
    };

    // The host's state first: offline hosts and (for destructive commands) recording ones are
    // left alone.
    static const Login kNoLogin;
    FormReply state;
    if (login) state = AskHost(address, *login, host::kRequestPath, host::kAlarmStatus, limits);
    const bool udpOnly = IsUdp(command.channel) && command.channel != Channel::kUdpAfterUsb;
    if (state.answer == Answer::kNone) {
        if (!udpOnly)
            return finish(RunOutcome::kSkipped,
                          login ? "offline: " + state.reason : "no login for this host");
        const UdpAnswer alive =
            AskHostUdp(address, LivenessQuestion(address), LivenessAnswer(address), limits);
        if (!alive.confirmed) return finish(RunOutcome::kSkipped, "offline: " + alive.reason);
    }
    if (state.answer == Answer::kNoOk && !udpOnly) return finish(RunOutcome::kFailed, state.reason);
    if (command.destructive && !policy.whileRecording) {
        if (state.answer == Answer::kOk && (AtoiPrefix(state.value) & host::kRecordingBit) != 0)
            return finish(RunOutcome::kSkipped, "recording (--while-recording acts anyway)");
        if (state.answer != Answer::kOk)
            return finish(RunOutcome::kSkipped,
                          "recording state unknown (--while-recording acts anyway)");
    }

    if (policy.stop && policy.stop->load())
        return finish(RunOutcome::kNotReached, "interrupted before the command was sent");
    const Login& l = login ? *login : kNoLogin;
    switch (command.channel) {
        case Channel::kHttpCommand:
        case Channel::kHttpSet: {
            const FormReply reply = AskHost(address, l, host::kRequestPath, r.request, limits);
            if (reply.answer == Answer::kOk) return finish(RunOutcome::kOk, "");
            return finish(RunOutcome::kFailed, reply.reason);
        }
        case Channel::kStorageMount: {
            const FormReply storage =
                AskHost(address, l, host::kQueryPath, command.statusName, limits);
            if (storage.answer != Answer::kOk)
                return finish(RunOutcome::kFailed,
                              std::string(command.statusName) + ": " + storage.reason);
            if (AtoiPrefix(storage.value) == kStorageReady)
                return finish(RunOutcome::kOk, "already ready");
            const FormReply reply = AskHost(address, l, host::kRequestPath, r.request, limits);
            if (reply.answer == Answer::kOk) return finish(RunOutcome::kOk, "");
            return finish(RunOutcome::kFailed, "storage not connected: " + reply.reason);
        }
        case Channel::kUdpAfterUsb: {
            const FormReply storage =
                AskHost(address, l, host::kQueryPath, command.statusName, limits);
            if (storage.answer != Answer::kOk || AtoiPrefix(storage.value) != kStorageReady)
                return finish(RunOutcome::kFailed, "USB storage not mounted or not inserted");
            [[fallthrough]];
        }
        case Channel::kUdpCommand: {
            const auto datagram = CommandDatagram(address, r.request);
            if (!datagram)
                return finish(RunOutcome::kFailed, "address and command do not fit a datagram");
            const UdpAnswer done = AskHostUdp(address, *datagram, CommandDone(address), limits);
            if (done.confirmed) return finish(RunOutcome::kOk, "");
            return finish(RunOutcome::kFailed, done.reason);
        }
    }
    return finish(RunOutcome::kFailed, "unknown command");
}

}  // namespace tavrin::ctl
