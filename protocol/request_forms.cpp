#include "protocol/request_forms.h"

#include "protocol/host_code_page.h"
#include "protocol/host_vocabulary.h"
#include "protocol/secret_wipe.h"

namespace tavrin {
namespace {

// A login text in the hosts' code page (one that has no form there goes as held). ASCII is
// the same in every code page a host uses, so the usual login is not converted at all.
std::string InHostCodePage(std::string_view text) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(text);
    return LocalToHost(text).value_or(std::string(text));
}

}  // namespace

HttpReply LoggedInGet(std::string_view hostAddress, const Login& login, std::string_view prefix,
                      std::string_view text, int port, const HttpLimits& limits,
                      std::stop_token stop) {
    std::string path(prefix);
    path.append(text);
    std::string user = InHostCodePage(login.userName);
    std::string secret = InHostCodePage(login.password.Reveal());
    // The header is the password in base64: wiped as soon as the exchange is over.
    std::string header = MakeBasicAuthHeader(user, secret);
    WipeSecret(user);
    WipeSecret(secret);
    HttpReply reply = HttpGet(hostAddress, path, header, port, limits, std::move(stop));
    WipeSecret(header);
    return reply;
}

namespace {

HttpReply Exchange(const DeviceCredentials& credentials, std::string_view prefix,
                   std::string_view text, int port, std::stop_token stop) {
    return LoggedInGet(credentials.hostAddress, credentials, prefix, text, port, HttpLimits{},
                       std::move(stop));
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
    const HttpReply reply = Exchange(credentials, host::kQueryPath, name, port, std::move(stop));
    if (!reply.ok) return -1;
    return ExtractAfterOk(reply.text, name.size(), value) ? 0 : -1;
}

int SetParamWithReply(const DeviceCredentials& credentials, std::string_view assignments,
                      std::string& tail, int port, std::stop_token stop) {
    const HttpReply reply =
        Exchange(credentials, host::kRequestPath, assignments, port, std::move(stop));
    if (!reply.ok) return -1;
    return ExtractAfterOk(reply.text, assignments.size(), tail) ? 0 : 1;
}

int SendCommand(const DeviceCredentials& credentials, std::string_view assignments, int port,
                std::stop_token stop) {
    const HttpReply reply =
        Exchange(credentials, host::kRequestPath, assignments, port, std::move(stop));
    if (!reply.ok) return -1;
    return ContainsOk(reply.text) ? 1 : 0;
}

}  // namespace tavrin
