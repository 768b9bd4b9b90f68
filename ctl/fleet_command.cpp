#include "ctl/fleet_command.h"

#include <array>
#include <chrono>

#include "ctl/host_status.h"
#include "protocol/text_codec.h"
#include "protocol/udp_messages.h"

namespace tavrin::ctl {
namespace {

constexpr std::array kCommands{
    FleetCommand{"layout-single", "display_mode=0&channel_id=%d", Channel::kHttpCommand, false,
                 "单画面: one channel (--channel 0..3)"},
    FleetCommand{"layout-pip1", "display_mode=1&channel_id=0", Channel::kHttpCommand, false,
                 "画中画1"},
    FleetCommand{"layout-quad", "display_mode=2&channel_id=0", Channel::kHttpCommand, false,
                 "四画面"},
    FleetCommand{"layout-dual", "display_mode=3&channel_id=0", Channel::kHttpCommand, false,
                 "双画面"},
    FleetCommand{"layout-pop2", "display_mode=4&channel_id=0", Channel::kHttpCommand, false,
                 "画外画2"},
    FleetCommand{"layout-pop1", "display_mode=5&channel_id=0", Channel::kHttpCommand, false,
                 "画外画1"},
    FleetCommand{"layout-pop3", "display_mode=6&channel_id=0", Channel::kHttpCommand, false,
                 "画外画3"},
    FleetCommand{"record-start", "start_rc=1", Channel::kHttpCommand, false, "start recording"},
    FleetCommand{"record-stop", "start_rc=0", Channel::kHttpCommand, false, "stop recording"},
    FleetCommand{"usb-unmount", "usbunmount=8", Channel::kStorageMount, false,
                 "U盘: when the USB storage is not ready, usbunmount=8", "usbinsert"},
    FleetCommand{"hdd-unmount", "hddunmount=8", Channel::kStorageMount, false,
                 "硬盘: when the hard disk is not ready, hddunmount=8", "hddinsert"},
    FleetCommand{"reboot", "ipcamrestartcmd", Channel::kHttpSet, true, "重启 over HTTP"},
    FleetCommand{"reboot-udp", "reboot", Channel::kUdpCommand, true,
                 "重启 by UDP (no login needed)"},
    FleetCommand{"reset-web-config", "reset web config", Channel::kUdpCommand, true,
                 "出厂: factory settings of the web configuration"},
    FleetCommand{"reset-activex", "reset activex", Channel::kUdpAfterUsb, true,
                 "修复IE: reset of the browser control (needs ready USB storage)", "usbinsert"},
    FleetCommand{"usb-format", "usbformat=1", Channel::kHttpSet, true, "format the USB storage"},
    FleetCommand{"hdd-format", "hddformat=1", Channel::kHttpSet, true, "format the hard disk"},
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
    std::string text = command.request;
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(channel));
    return text;
}

std::string DryRunText(const FleetCommand& command, int channel) {
    const std::string request = RequestText(command, channel);
    switch (command.channel) {
        case Channel::kHttpCommand:
        case Channel::kHttpSet:
            return "GET /vb.htm?" + request;
        case Channel::kStorageMount:
            return std::string("GET /vb.htm?paratest=") + command.statusName +
                   ", then when not ready GET /vb.htm?" + request;
        case Channel::kUdpCommand:
            return "UDP \"<address>," + request + "\"";
        case Channel::kUdpAfterUsb:
            return std::string("GET /vb.htm?paratest=") + command.statusName +
                   ", then when ready UDP \"<address>," + request + "\"";
    }
    return request;
}

RunResult RunOnHost(const FleetCommand& command, const std::string& address, const Login* login,
                    const RunPolicy& policy, const ProbeLimits& limits) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r;
    r.address = address;
    r.request = RequestText(command, policy.channel);
    const auto finish = [&](const char* outcome, std::string reason) {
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
    if (login) state = AskHost(address, *login, "/vb.htm?", "getalarmstatus", limits);
    const bool udpOnly = IsUdp(command.channel) && command.channel != Channel::kUdpAfterUsb;
    if (state.answer == Answer::kNone) {
        if (!udpOnly)
            return finish("skipped", login ? "offline: " + state.reason : "no login for this host");
        const UdpAnswer alive =
            AskHostUdp(address, LivenessQuestion(address), LivenessAnswer(address), limits);
        if (!alive.confirmed) return finish("skipped", "offline: " + alive.reason);
    }
    if (state.answer == Answer::kNoOk && !udpOnly) return finish("failed", state.reason);
    if (command.destructive && !policy.whileRecording) {
        if (state.answer == Answer::kOk && (AtoiPrefix(state.value) & 0x10) != 0)
            return finish("skipped", "recording (--while-recording acts anyway)");
        if (state.answer != Answer::kOk)
            return finish("skipped", "recording state unknown (--while-recording acts anyway)");
    }

    const Login& l = login ? *login : kNoLogin;
    switch (command.channel) {
        case Channel::kHttpCommand:
        case Channel::kHttpSet: {
            const FormReply reply = AskHost(address, l, "/vb.htm?", r.request, limits);
            if (reply.answer == Answer::kOk) return finish("ok", "");
            return finish("failed", reply.reason);
        }
        case Channel::kStorageMount: {
            const FormReply storage =
                AskHost(address, l, "/vb.htm?paratest=", command.statusName, limits);
            if (storage.answer != Answer::kOk)
                return finish("failed", std::string(command.statusName) + ": " + storage.reason);
            if (AtoiPrefix(storage.value) == kStorageReady) return finish("ok", "already ready");
            const FormReply reply = AskHost(address, l, "/vb.htm?", r.request, limits);
            if (reply.answer == Answer::kOk) return finish("ok", "");
            return finish("failed", "storage not connected: " + reply.reason);
        }
        case Channel::kUdpAfterUsb: {
            const FormReply storage =
                AskHost(address, l, "/vb.htm?paratest=", command.statusName, limits);
            if (storage.answer != Answer::kOk || AtoiPrefix(storage.value) != kStorageReady)
                return finish("failed", "USB storage not mounted or not inserted");
            [[fallthrough]];
        }
        case Channel::kUdpCommand: {
            const auto datagram = CommandDatagram(address, r.request);
            if (!datagram) return finish("failed", "address and command do not fit a datagram");
            const UdpAnswer done = AskHostUdp(address, *datagram, CommandDone(address), limits);
            if (done.confirmed) return finish("ok", "");
            return finish("failed", done.reason);
        }
    }
    return finish("failed", "unknown command");
}

}  // namespace tavrin::ctl
