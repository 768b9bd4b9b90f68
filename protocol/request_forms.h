#pragma once
// The three request forms built on HttpGet, and the reply parsers they use.
//
//   outcome                         QueryParam  SetParamWithReply  SendCommand
//   HttpGet failed (or "<html>")        -1            -1               -1
//   reply holds no "OK"                 -1             1                0
//   reply holds "OK"                 0, value      0, tail            1
//
// Each blocks as HttpGet does; a stop request on `stop` ends it at once with -1.

#include <string>
#include <string_view>

#include "protocol/device_credentials.h"
#include "protocol/http_get.h"

namespace tavrin {

// One GET of <prefix><text> from the host, the login sent in the hosts' code page (a name that
// has no form there goes as held). The converted login and its Basic header are wiped when the
// exchange is over. The three forms below are built on it; tools call it for their own limits.
HttpReply LoggedInGet(std::string_view hostAddress, const Login& login, std::string_view prefix,
                      std::string_view text, int port = kHttpPort,
                      const HttpLimits& limits = HttpLimits{}, std::stop_token stop = {});

// GET /vb.htm?paratest=<name>; value = reply from first "OK" + len(name) + 4.
int QueryParam(const DeviceCredentials& credentials, std::string_view name, std::string& value,
               int port = kHttpPort, std::stop_token stop = {});

// GET /vb.htm?<assignments>; tail = reply from first "OK" + len(assignments) + 4.
int SetParamWithReply(const DeviceCredentials& credentials, std::string_view assignments,
                      std::string& tail, int port = kHttpPort, std::stop_token stop = {});

// GET /vb.htm?<assignments>; only whether the reply holds "OK".
int SendCommand(const DeviceCredentials& credentials, std::string_view assignments,
                int port = kHttpPort, std::stop_token stop = {});

// Reply parsing, separate from the exchange so it can be tested and fuzzed.
// Returns false when the body holds no "OK"; otherwise sets out to the text starting
// skipLength + 4 bytes after the first "OK" (empty when that lies beyond the end).
bool ExtractAfterOk(std::string_view body, std::size_t skipLength, std::string& out);
bool ContainsOk(std::string_view body);

}  // namespace tavrin
