#include "ctl/host_status.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "ctl/host_text.h"
#include "protocol/text_codec.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;

// The value text up to its line end.
std::string ValueLine(const std::string& value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

// Reads the liveness answer and the discovery reply until both came or the time is up. What
// is still missing at half the time is asked once more, and has half a time-out from then.
void ReadUdpAnswers(UdpSocket& udp, const UdpEndpoint& to, const std::string& question,
                    const std::string& probe, Clock::time_point start, const ProbeLimits& limits,
                    const std::stop_token& stop, HostStatus& s) {
    const auto half = std::chrono::milliseconds(limits.timeoutMs / 2);
    auto deadline = start + std::chrono::milliseconds(limits.timeoutMs);
    bool resent = limits.retries <= 0;
    const std::string yes = LivenessAnswer(to.address);
    bool info = false;
    while (!(s.alive && info) && !stop.stop_requested()) {
        auto now = Clock::now();
        if (!resent && now >= start + half) {
            if (!s.alive) udp.SendTo(question, to);
            if (!info) udp.SendTo(probe, to);
            resent = true;
            deadline = std::max(deadline, now + half);
        }
        if (now >= deadline) break;
        const auto until = resent ? deadline : std::min(deadline, start + half);
        // In slices, so a stop request is seen soon.
        const int waitMs = std::min(
            100, static_cast<int>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
                     1);
        const UdpReceived got = udp.ReceiveWithin(kMaxReplyRead, waitMs);
        if (got.length < 0 || got.sender != to.address) continue;
        if (IsNetworkInfoReply(got.data.size())) {
            if (const auto reply = NetworkInfoReply::Decode(got.data)) {
                s.identifier = IdentifierText(reply->identifier.data());
                s.model = HostTextForOutput(reply->text);
                info = true;
            }
        } else if (ReplyTextEquals(got.data, yes)) {
            s.alive = true;
        }
    }
}

}  // namespace

const char* HostStatus::StorageText(int value) {
    if (value < 0) return "-";
    if (value == kStorageReady) return "ready";
    static thread_local char text[32];
    std::snprintf(text, sizeof text, "not ready (%d)", value);
    return text;
}

std::string IdentifierText(const unsigned char* six) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", six[0], six[1], six[2],
                  six[3], six[4], six[5]);
    return text;
}

HostStatus ProbeHost(const std::string& address, const Login* login, const ProbeLimits& limits,
                     std::stop_token stop) {
    HostStatus s;
    s.address = address;
    const auto start = Clock::now();

    // The UDP questions go out first and their answers are read after the HTTP ones, so a
    // silent host costs about one time-out, not one per channel.
    UdpSocket udp;
    const UdpEndpoint to{address, limits.udpPort};
    const std::string question = LivenessQuestion(address);
    const std::string probe = DiscoveryProbe();
    udp.SendTo(question, to);
    udp.SendTo(probe, to);

    std::string errors;
    const auto note = [&](const std::string& what) {
        if (!errors.empty()) errors += "; ";
        errors += what;
    };
    if (!login) {
        s.login = LoginState::kNone;
        note("no login for this host");
    } else {
        const FormReply status =
            AskHost(address, *login, host::kRequestPath, host::kAlarmStatus, limits, stop);
        if (status.answer != Answer::kNone) s.rttMs = status.ms;  // only of an answer
        if (status.answer == Answer::kNone) {
            s.login = LoginState::kUnknown;
            note("HTTP: " + status.reason);
        } else if (status.answer == Answer::kNoOk) {
            s.answered = true;
            s.login =
                status.reason == "login refused" ? LoginState::kRefused : LoginState::kUnknown;
            note(status.reason);
        } else {
            s.answered = true;
            s.login = LoginState::kAccepted;
            s.alarmStatus = AtoiPrefix(status.value) & 0xffff;
            const auto query = [&](std::string_view name, std::string& value) {
                const FormReply r = AskHost(address, *login, host::kQueryPath, name, limits, stop);
                if (r.answer == Answer::kOk) {
                    value = r.value;
                    return true;
                }
                note(std::string(name) + ": " + r.reason);
                return false;
            };
            std::string value;
            if (query(host::kUsbInsert, value)) s.usb = AtoiPrefix(value);
            if (query(host::kHddInsert, value)) s.hdd = AtoiPrefix(value);
            if (query(host::kTitle, value)) s.title = HostTextForOutput(ValueLine(value));
        }
    }
    ReadUdpAnswers(udp, to, question, probe, start, limits, stop, s);
    if (!s.alive)
        note("UDP: no liveness answer within " + std::to_string(limits.timeoutMs) + " ms");
    s.probeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (s.up()) s.lastSeen = static_cast<std::int64_t>(std::time(nullptr));
    s.error = errors;
    return s;
}

}  // namespace tavrin::ctl
