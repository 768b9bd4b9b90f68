#pragma once
// One request to `serve`'s HTTP server as its pages see it, and their answer.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::ctl {

struct HttpRequest {
    std::string method;     // "GET"
    std::string path;       // "/probe"
    std::string query;      // "target=10.1.1.1", without the '?'
    std::string_view head;  // the whole request head, for its header fields

    // The value of the first header field called name (case-insensitive), without the spaces
    // around it; nothing when there is none.
    std::optional<std::string_view> Header(std::string_view name) const;
};

struct HttpReply {
    std::string status = "404 Not Found";
    std::string type = "text/plain; charset=utf-8";
    std::string body = "not found\n";
    std::string extraHeaders;  // whole lines, each ending in "\r\n"
};

// The value of name in a query string ("a=1&target=10.1.1.1"), percent-decoded.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

}  // namespace tavrin::ctl
