#pragma once
// How a host's reply body is judged, apart from the exchange that brought it, so it can be
// checked (and fuzzed) without a socket.

#include <cstddef>
#include <string>

namespace tavrin {

struct HttpReply {
    int ok = 0;  // 1: exchange made, text is the body; 0: failure, text is the error
    std::string text;
    int clientCode = 0;  // the HTTP client's error code when ok is 0 (0: none), for tools
};

// The most body bytes kept: the host's reply buffer holds its terminator besides them.
std::size_t ReplyBodyCap();

// The body as received: its first ReplyBodyCap() bytes count, it ends at its first zero
// byte, and a body that then contains "<html>" is a failure ("An unknown error occurred.").
HttpReply JudgeReplyBody(std::string body);

}  // namespace tavrin
