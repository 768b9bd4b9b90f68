#include "request_forms.h"

#include "host_code_page.h"
#include "secret_wipe.h"

namespace tavrin {
namespace {

HttpReply Exchange(const DeviceCredentials& credentials, std::string_view prefix,
                   std::string_view text, int port, std::stop_token stop) {
    std::string path(prefix);
    path.append(text);
    // The login goes in the hosts' code page; one that has no form there goes as held.
    std::string user = LocalToHost(credentials.userName).value_or(credentials.userName);
    std::string password = LocalToHost(credentials.password).value_or(credentials.password);
    // The header is the password in base64: wiped as soon as the exchange is over.
    std::string header = MakeBasicAuthHeader(user, password);
    WipeSecret(user);
    WipeSecret(password);
    HttpReply reply =
        HttpGet(credentials.hostAddress, path, header, port, HttpLimits{}, std::move(stop));
    WipeSecret(header);
    return reply;
}

}  // namespace

bool ContainsOk(std::string_view body) { return body.find("OK") != std::string_view::npos; }

bool ExtractAfterOk(std::string_view body, std::size_t skipLength, std::string& out) {
    const std::size_t ok = body.find("OK");
    if (ok == std::string_view::npos) return false;
    const std::size_t room = body.size() - ok;  // >= 2
    if (skipLength >= room || room - skipLength <= 4) {
        out.clear();
    } else {
        out.assign(body.substr(ok + skipLength + 4));
    }
    return true;
}

int QueryParam(const DeviceCredentials& credentials, std::string_view name, std::string& value,
               int port, std::stop_token stop) {
    const HttpReply reply = Exchange(credentials, "/vb.htm?paratest=", name, port, std::move(stop));
    if (!reply.ok) return -1;
    return ExtractAfterOk(reply.text, name.size(), value) ? 0 : -1;
}

int SetParamWithReply(const DeviceCredentials& credentials, std::string_view assignments,
                      std::string& tail, int port, std::stop_token stop) {
    const HttpReply reply = Exchange(credentials, "/vb.htm?", assignments, port, std::move(stop));
    if (!reply.ok) return -1;
    return ExtractAfterOk(reply.text, assignments.size(), tail) ? 0 : 1;
}

int SendCommand(const DeviceCredentials& credentials, std::string_view assignments, int port,
                std::stop_token stop) {
    const HttpReply reply = Exchange(credentials, "/vb.htm?", assignments, port, std::move(stop));
    if (!reply.ok) return -1;
    return ContainsOk(reply.text) ? 1 : 0;
}

}  // namespace tavrin
