#include "protocol/http_reply.h"

#include "protocol/http_get.h"

namespace tavrin {

std::size_t ReplyBodyCap() { return REPLY_BUFFER_SIZE - 1; }

HttpReply JudgeReplyBody(std::string body) {
    if (body.size() > ReplyBodyCap()) body.resize(ReplyBodyCap());
    if (const std::size_t zero = body.find('\0'); zero != std::string::npos) body.resize(zero);
    if (body.find("<html>") != std::string::npos) return {0, "An unknown error occurred."};
    return {1, std::move(body)};
}

}  // namespace tavrin
