/*
 * Decides whether a request to the web server may go on, checking in turn whether logins are
 * configured, whether the path is left open, and what BasicAuth says of the Authorization header.
 */
#include "ctl/web_access.h"

namespace tavrin::ctl {

WebAccess::WebAccess(const WebConfig& config)
    : logins_(config.logins()), metricsOpen_(config.metricsWithoutLogin), auth_(config.users) {}

std::optional<HttpReply> WebAccess::Admit(const HttpRequest& request) {
    if (!logins_) return std::nullopt;
    // The paths are compared whole, so "/metrics/" still needs a login.
    if (metricsOpen_ && (request.path == "/metrics" || request.path == "/probe"))
        return std::nullopt;
    const auto header = request.Header("Authorization");
    // A missing header is checked as an empty one, so both take the same way to a reply.
    const BasicAuth::Verdict verdict = auth_.Check(header.value_or(std::string_view{}));
    if (verdict == BasicAuth::Verdict::kGranted) return std::nullopt;
    HttpReply r;
    r.extraHeaders = std::string(kMonitorSecurityHeaders) + "Cache-Control: no-store\r\n";
    if (verdict == BasicAuth::Verdict::kBusy) {
        r.status = "429 Too Many Requests";
        r.body = "too many logins being checked; try again in a second\n";
        r.extraHeaders += "Retry-After: 1\r\n";
        return r;
    }
    r.status = "401 Unauthorized";
    r.body = "log in first\n";
    r.extraHeaders += "WWW-Authenticate: Basic realm=\"tavrinctl\"\r\n";
    return r;
}

}  // namespace tavrin::ctl
