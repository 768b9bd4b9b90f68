#include "ctl/host_exchange.h"

#include <curl/curl.h>

#include <chrono>

#include "protocol/http_get.h"
#include "protocol/request_forms.h"
#include "protocol/udp_messages.h"
#include "protocol/udp_socket.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Reason(const HttpReply& reply, int timeoutMs) {
    switch (reply.clientCode) {
        case CURLE_OPERATION_TIMEDOUT:
            return "no answer within " + std::to_string(timeoutMs) + " ms";
        case CURLE_COULDNT_CONNECT:
            return "connection refused or host unreachable";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return "connection broken";
        case CURLE_GOT_NOTHING:
            return "connection closed without an answer";
        case CURLE_WEIRD_SERVER_REPLY:
            return "answer is no HTTP";
        case 0:
            break;
        default:
            return "HTTP exchange failed (client code " + std::to_string(reply.clientCode) + ")";
    }
    if (reply.text == "An unknown error occurred.") return "answer is a web page, not a value";
    return reply.text;
}

// What a refusal looks like to an operator, without echoing the host's bytes at length.
std::string NoOkReason(std::string_view body) {
    if (body.find("Unauthorized") != std::string_view::npos) return "login refused";
    std::string shown;
    for (char c : body.substr(0, 40)) shown += (c >= 0x20 && c < 0x7f) ? c : '.';
    return shown.empty() ? "empty answer" : "answer without OK: " + shown;
}

}  // namespace

FormReply AskHost(const std::string& address, const Login& login, std::string_view prefix,
                  std::string_view text, const ProbeLimits& limits, std::stop_token stop) {
    HttpLimits bounds;
    bounds.phaseTimeoutMs = limits.timeoutMs;
    bounds.totalTimeoutMs = limits.timeoutMs;
    FormReply out;
    for (int attempt = 0; attempt <= limits.retries; ++attempt) {
        if (stop.stop_requested()) {
            out.answer = Answer::kNone;
            out.reason = "stopped";
            break;
        }
        const auto start = Clock::now();
        HttpReply reply = LoggedInGet(address, login, prefix, text, limits.httpPort, bounds, stop);
        out.ms = MsSince(start);
        if (reply.ok) {
            if (ExtractAfterOk(reply.text, text.size(), out.value)) {
                out.answer = Answer::kOk;
            } else {
                out.answer = Answer::kNoOk;
                out.reason = NoOkReason(reply.text);
            }
            out.reason.shrink_to_fit();
            break;
        }
        out.reason = Reason(reply, limits.timeoutMs);
        // An answer that is a page, or a host that kept silent for the whole time, is not
        // asked again: only a quick failure (refused, reset) may be a passing one.
        if (reply.clientCode == 0 || reply.clientCode == CURLE_OPERATION_TIMEDOUT) break;
    }
    return out;
}

UdpAnswer AskHostUdp(const std::string& address, std::string_view datagram,
                     std::string_view expected, const ProbeLimits& limits) {
    UdpAnswer out;
    UdpSocket socket;
    if (!socket.valid()) {
        out.reason = "no UDP socket";
        return out;
    }
    const UdpEndpoint to{address, limits.udpPort};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(limits.timeoutMs);
    const auto resendAt = start + std::chrono::milliseconds(limits.timeoutMs / 2);
    bool resent = limits.retries <= 0;
    socket.SendTo(datagram, to);
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (!resent && now >= resendAt) {
            socket.SendTo(datagram, to);
            resent = true;
        }
        const auto until = resent ? deadline : resendAt;
        const int waitMs =
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
            1;
        const UdpReceived got = socket.ReceiveWithin(kMaxReplyRead, waitMs);
        if (got.length < 0 || got.sender != address) continue;
        const bool accepted = expected.empty() ? IsNetworkInfoReply(got.data.size())
                                               : ReplyTextEquals(got.data, expected);
        if (accepted) {
            out.confirmed = true;
            out.datagram = got.data;
            return out;
        }
        out.reason = "unexpected UDP answer";
    }
    if (out.reason.empty())
        out.reason = "no UDP answer within " + std::to_string(limits.timeoutMs) + " ms";
    return out;
}

}  // namespace tavrin::ctl
