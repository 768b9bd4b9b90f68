#pragma once
// tavrinctl's exchanges with one host, with its own short bounds: the request forms' reply
// rules (an answer holding "OK", the value after it) over HttpGet with a total time-out, and
// UDP questions sent to the host's own address.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "logins/login_book.h"

namespace tavrin::ctl {

using logins::Login;

struct ProbeLimits {
    int timeoutMs = 1000;  // one attempt of one exchange, connecting included
    int retries = 1;       // further attempts after a failure that came before the time-out
    int httpPort = 80;
    std::uint16_t udpPort = 8992;
};

enum class Answer { kNone, kNoOk, kOk };

struct FormReply {
    Answer answer = Answer::kNone;
    std::string value;   // kOk: the text after the name, as QueryParam/SetParamWithReply give it
    std::string reason;  // kNone: why there was no exchange; kNoOk: what the host said
    double ms = 0;       // round trip of the last attempt
};

// GET <prefix><text> with the login. A time-out is final (the host had its whole time); a
// quicker failure (refused, reset, unreachable) is tried again up to limits.retries times.
// A stop request ends the exchange at once (no answer, reason "stopped").
FormReply AskHost(const std::string& address, const Login& login, std::string_view prefix,
                  std::string_view text, const ProbeLimits& limits, std::stop_token stop = {});

struct UdpAnswer {
    bool confirmed = false;
    std::string reason;
    std::string datagram;  // the accepted reply
};

// Sends datagram to address:udpPort and waits up to timeoutMs for a reply from that address
// whose text equals expected (or, when expected is empty, one of exactly 88 bytes). The
// datagram goes out again after half the time when nothing came, so one loss costs nothing.
UdpAnswer AskHostUdp(const std::string& address, std::string_view datagram,
                     std::string_view expected, const ProbeLimits& limits);

}  // namespace tavrin::ctl
