// The judgement of a reply body on arbitrary bytes: the cap, the cut at the first zero byte,
// "<html>" as a failure. A first byte 0xFF repeats the input past the cap, so it is reached.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    if (size > 1 && data[0] == 0xFF) {
        const std::string piece = body.substr(1);
        body.clear();
        while (body.size() <= tavrin::ReplyBodyCap()) body += piece;
    }
    std::string_view kept(body);
    kept = kept.substr(0, tavrin::ReplyBodyCap());
    kept = kept.substr(0, kept.find('\0'));
    const bool html = kept.find("<html>") != std::string_view::npos;

    const tavrin::HttpReply reply = tavrin::JudgeReplyBody(body);
    if (reply.ok != (html ? 0 : 1)) std::abort();
    if (html && reply.text != "An unknown error occurred.") std::abort();
    if (!html && reply.text != kept) std::abort();
    if (reply.ok &&
        (reply.text.size() > tavrin::ReplyBodyCap() || reply.text.find('\0') != std::string::npos))
        std::abort();
    return 0;
}
