#pragma once
// One synchronous GET exchange with a recording host's parameter interface.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "protocol/http_reply.h"

namespace tavrin {

inline constexpr std::size_t REPLY_BUFFER_SIZE = 655360;  // 0xA0000
inline constexpr long HTTP_TIMEOUT_MS = 10000;            // each phase: connect, send, receive
// The whole exchange, whatever the host sends: the three phases end to end.
inline constexpr long kHttpTotalTimeoutMs = 3 * HTTP_TIMEOUT_MS;
// A reply that declares no length (no Content-Length, not chunked) is complete once its body
// has begun and nothing more arrived for this long.
inline constexpr long kHttpQuietGapMs = 500;
inline constexpr int kHttpPort = 80;
inline constexpr const char* kHttpUserAgent = "Mozilla/4.0 (compatible; Indy Library)";

// Bounds of one exchange. The programs use the defaults (10 s per phase, 30 s in all); tools
// that ask many hosts on a LAN pass shorter ones.
struct HttpLimits {
    long phaseTimeoutMs = HTTP_TIMEOUT_MS;      // connecting, and silence while reading
    long totalTimeoutMs = kHttpTotalTimeoutMs;  // the whole exchange; 0: three phases
    long quietGapMs = kHttpQuietGapMs;          // ends a body without a length
};

// Sends "GET <path> HTTP/1.1" to hostAddress:port with the User-Agent above, exactly one
// Host header holding hostAddress, and extraHeaders (CR LF terminated lines). The path goes
// on the wire byte for byte. No proxy, no automatic authentication, no body. Reads the whole
// body up to REPLY_BUFFER_SIZE - 1 bytes; the body ends at its first zero byte. A body that
// contains "<html>" is a failure ("An unknown error occurred."). The status code is ignored.
// Once the host has answered, a connection that breaks or stalls mid-body still gives the
// bytes that arrived (ok 1); only a request that got no answer fails ("Send request error").
// Bounds (limits): phaseTimeoutMs to connect, a stall of phaseTimeoutMs (nothing from the
// host, or under 1 byte/s), and totalTimeoutMs for the whole exchange, however the host
// trickles. The reply ends at its declared length or the close; one without a length also
// after a quiet gap of quietGapMs once its body has begun (a host that keeps the connection
// open). A stop request on `stop` ends the exchange at once from any thread; it then fails
// ("Send request error", code 42) whatever arrived. Reentrant; blocks the calling thread for
// at most totalTimeoutMs. `port` exists for tests and tools.
// Programs call curl_global_init(CURL_GLOBAL_DEFAULT) in main before starting threads;
// HttpGet initialises libcurl once by itself for callers that did not.
HttpReply HttpGet(std::string_view hostAddress, std::string_view path,
                  std::string_view extraHeaders, int port = kHttpPort,
                  const HttpLimits& limits = HttpLimits{}, std::stop_token stop = {});

// "Authorization: Basic " + Base64(user ":" password) + "\r\n", one unbroken line. It holds
// the password: callers wipe it (WipeSecret) when the request is made.
std::string MakeBasicAuthHeader(std::string_view userName, std::string_view password);

}  // namespace tavrin
