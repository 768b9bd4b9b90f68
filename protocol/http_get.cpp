#include "protocol/http_get.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "protocol/secret_wipe.h"

namespace tavrin {
namespace {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// The list holds the Authorization line: each copy is wiped before curl frees it.
struct CurlListDeleter {
    void operator()(curl_slist* list) const {
        for (curl_slist* node = list; node != nullptr; node = node->next)
            if (node->data != nullptr) WipeSecret(node->data, std::strlen(node->data));
        curl_slist_free_all(list);
    }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using Clock = std::chrono::steady_clock;

struct BodySink {
    curl_slist* headers = nullptr;  // the request's lines, the Authorization line among them
    std::string body;
    bool capped = false;
    bool lengthDeclared = false;  // Content-Length or chunked in the last response head
    Clock::time_point lastBytes;  // connected, or the host's latest header line or body bytes
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The host is answering, so the request has gone (nothing is sent twice: no redirects, no
// reuse, no authentication rounds): the Basic credentials need not wait in the list for the
// end of the exchange.
void WipeSentAuthorization(BodySink& sink) {
    for (curl_slist* node = std::exchange(sink.headers, nullptr); node != nullptr;
         node = node->next)
        if (node->data != nullptr && StartsWithNoCase(node->data, "Authorization:"))
            WipeSecret(node->data, std::strlen(node->data));
}

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    WipeSentAuthorization(*sink);
    const std::size_t length = size * count;
    const std::size_t room = ReplyBodyCap() - sink->body.size();
    sink->lastBytes = Clock::now();
    if (length > room) {
        sink->body.append(data, room);
        sink->capped = true;
        return 0;  // ends the transfer; the first ReplyBodyCap() bytes are the reply
    }
    sink->body.append(data, length);
    return length;
}

// Notes whether the response head declares where its body ends.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    WipeSentAuthorization(*sink);
    sink->lastBytes = Clock::now();
    const std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        sink->lengthDeclared = false;  // a new response head (after an interim 1xx)
    } else if (StartsWithNoCase(line, "Content-Length:")) {
        sink->lengthDeclared = true;
    } else if (StartsWithNoCase(line, "Transfer-Encoding:")) {
        std::string lower(line);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("chunked") != std::string::npos) sink->lengthDeclared = true;
    }
    return size * count;
}

// The connection is made: the wait for the host's answer starts now.
int Connected(void* user, char*, char*, int, int) {
    static_cast<BodySink*>(user)->lastBytes = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Drives one transfer to its end, the total bound, a stall (nothing from the host for a
// phase's time-out), a quiet gap after a body without a length, or a stop request, whichever
// comes first.
CURLcode Transfer(CURL* easy, CURLM* multiHandle, BodySink& sink, long totalMs,
                  const HttpLimits& limits, const std::stop_token& stop) {
    if (curl_multi_add_handle(multiHandle, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OPERATION_TIMEDOUT;
    {
        // Wakes the wait below from the thread that asks for the stop.
        const std::stop_callback wake(stop, [multiHandle] { curl_multi_wakeup(multiHandle); });
        sink.lastBytes = Clock::now();
        const Clock::time_point deadline = sink.lastBytes + std::chrono::milliseconds(totalMs);
        const auto stall = std::chrono::milliseconds(limits.phaseTimeoutMs);
        const auto quietGap = std::chrono::milliseconds(limits.quietGapMs);
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multiHandle, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running == 0) {
                int left = 0;
                const CURLMsg* message = curl_multi_info_read(multiHandle, &left);
                result = message && message->msg == CURLMSG_DONE ? message->data.result
                                                                 : CURLE_RECV_ERROR;
                break;
            }
            if (stop.stop_requested()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            const Clock::time_point now = Clock::now();
            const Clock::time_point end = std::min(deadline, sink.lastBytes + stall);
            if (now >= end) break;  // timed out
            auto wait = std::min<Clock::duration>(end - now, std::chrono::seconds(1));
            if (!sink.lengthDeclared && !sink.body.empty()) {
                const Clock::time_point quietEnd = sink.lastBytes + quietGap;
                if (now >= quietEnd) {
                    result = CURLE_OK;  // the host said all it had to say
                    break;
                }
                wait = std::min<Clock::duration>(wait, quietEnd - now);
            }
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
            curl_multi_poll(multiHandle, nullptr, 0, static_cast<int>(waitMs), nullptr);
        }
    }
    curl_multi_remove_handle(multiHandle, easy);
    return result;
}

std::string Formatted(const char* pattern, unsigned code) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, code);
    return text;
}

// Adds each CR LF terminated line of headers (without its line end) to list.
bool AppendHeaderLines(std::string_view headers, CurlList& list) {
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        std::string line(headers.substr(0, end));
        headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 2);
        if (line.empty()) continue;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        WipeSecret(line);  // it may be the Authorization line
        if (!grown) return false;
        static_cast<void>(list.release());  // grown is the same list, longer
        list.reset(grown);
    }
    return true;
}

}  // namespace

HttpReply HttpGet(std::string_view hostAddress, std::string_view path,
                  std::string_view extraHeaders, int port, const HttpLimits& limits,
                  std::stop_token stop) {
    if (hostAddress.empty() || path.empty()) return {0, "Parameter error"};

    // Programs call curl_global_init in main before any thread; this covers callers that
    // did not (tests, tools) and is a cheap reference count otherwise.
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // The easy and multi handles (and the multi handle's wake-up pair) are made once per
    // thread and reset for each exchange: making them cost a socket pair, six fcntl and most
    // of what a loopback exchange takes besides its one connection. A thread's handles go
    // with it; they may outlive main's curl_global_cleanup, which then is not the last (the
    // call_once above holds a reference of its own), so nothing they need is gone.
    struct ThreadHandles {
        CurlEasy easy;
        CurlMulti multi;
    };
    thread_local ThreadHandles handles;
    if (!handles.easy) handles.easy.reset(curl_easy_init());
    if (!handles.multi) handles.multi.reset(curl_multi_init());
    if (!handles.easy || !handles.multi)
        return {0, Formatted("Open link error. ErrCode=[%u]", CURLE_FAILED_INIT)};
    CURL* h = handles.easy.get();
    // Whatever way this exchange ends, the handle is reset: it lets go of this call's list
    // and sink, and the next exchange starts from libcurl's defaults.
    struct Release {
        CURL* h;
        ~Release() { curl_easy_reset(h); }
    } release{h};

    const std::string host(hostAddress);
    const std::string target(path);
    // The address is a server name, never parsed as part of a URL: a text that is no valid
    // host (e.g. holding '@', '/', or a line break) fails the request instead of redirecting it.
    // Every part is set again for each exchange.
    CurlUrl url(curl_url());
    if (!url) return {0, Formatted("Open link error. ErrCode=[%u]", CURLE_OUT_OF_MEMORY)};
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK)
        return {0, Formatted("Send request error. ErrCode=[%u]", CURLE_URL_MALFORMAT)};

    CurlList headers;
    bool listOk = AppendHeaderLines("HOST: " + host + "\r\n", headers) &&
                  AppendHeaderLines(extraHeaders, headers);
    if (!listOk) return {0, Formatted("Open link error. ErrCode=[%u]", CURLE_OUT_OF_MEMORY)};

    BodySink sink;
    sink.headers = headers.get();
    // libcurl counts the silence bound in whole seconds.
    const long timeoutSeconds = std::max(1L, (limits.phaseTimeoutMs + 999) / 1000);
    const long totalMs =
        limits.totalTimeoutMs > 0 ? limits.totalTimeoutMs : 3 * limits.phaseTimeoutMs;
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, kHttpUserAgent);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.phaseTimeoutMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, Connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &sink);

    const CURLcode code = Transfer(h, handles.multi.get(), sink, totalMs, limits, stop);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return {0, Formatted("Send request error. ErrCode=[%u]", static_cast<unsigned>(code)),
                static_cast<int>(code)};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    // Once the host has answered, the exchange counts as made and the body is what arrived,
    // even if the connection then broke or stalled; only a request that got no answer fails.
    const bool answered = status != 0 || !sink.body.empty();
    if (code != CURLE_OK && !sink.capped && !answered)
        return {0, Formatted("Send request error. ErrCode=[%u]", static_cast<unsigned>(code)),
                static_cast<int>(code)};

    return JudgeReplyBody(std::move(sink.body));
}

std::string MakeBasicAuthHeader(std::string_view userName, std::string_view password) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain;
    plain.reserve(userName.size() + 1 + password.size());
    plain.append(userName).append(1, ':').append(password);

    std::string line = "Authorization: Basic ";
    line.reserve(line.size() + (plain.size() + 2) / 3 * 4 + 2);
    std::size_t i = 0;
    for (; i + 3 <= plain.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(plain[i]) << 16 |
                           static_cast<unsigned char>(plain[i + 1]) << 8 |
                           static_cast<unsigned char>(plain[i + 2]);
        line += kAlphabet[v >> 18 & 63];
        line += kAlphabet[v >> 12 & 63];
        line += kAlphabet[v >> 6 & 63];
        line += kAlphabet[v & 63];
    }
    if (const std::size_t rest = plain.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(plain[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
        line += kAlphabet[v >> 18 & 63];
        line += kAlphabet[v >> 12 & 63];
        line += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        line += '=';
    }
    line += "\r\n";  // within the reserve: no copy of the line is left behind
    WipeSecret(plain);
    return line;
}

}  // namespace tavrin
