#pragma once
// Who may see what of `serve`: with users in the web configuration, every path needs one of
// their logins (HTTP Basic), but /metrics and /probe when the file says
// metrics_without_login. Without users every path is open, as the exporter always was; the
// room pictures are then not served at all (picturesAllowed()), since they show students.

#include <optional>

#include "ctl/basic_auth.h"
#include "ctl/http_request.h"
#include "ctl/web_config.h"

namespace tavrin::ctl {

class WebAccess {
  public:
    explicit WebAccess(const WebConfig& config);

    // Nothing when the request may go on; else the answer: 401 with a Basic challenge, or
    // 429 while too many logins that were not seen before are being checked. Called on the
    // serving thread.
    std::optional<HttpReply> Admit(const HttpRequest& request);

    bool picturesAllowed() const { return logins_; }

  private:
    bool logins_;
    bool metricsOpen_;
    BasicAuth auth_;
};

// The header lines every answer of the web monitor carries: a Content-Security-Policy that
// admits only the exporter's own script, style, pictures and data, no framing, no sniffing.
inline constexpr const char* kMonitorSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n";

}  // namespace tavrin::ctl
