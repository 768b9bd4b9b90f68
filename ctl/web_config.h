#pragma once
// The web configuration file of `serve` (--web.config.file), in the YAML of the Prometheus
// exporters' one (exporter-toolkit), the subset tavrinctl serves:
//
//   tls_server_config:
//     cert_file: server.crt      # PEM; a relative path is taken from the file's directory
//     key_file: server.key
//     min_version: TLS12         # TLS10, TLS11, TLS12 (default) or TLS13
//   basic_auth_users:            # every path needs one of these logins
//     alice: $2y$10$...          # bcrypt hashes ($2a$, $2b$, $2y$)
//   tavrin:
//     metrics_without_login: true   # /metrics and /probe open to anyone (default false)
//
// Block mappings, one key a line, plain or quoted scalars, '#' comments, "{}" for an empty
// mapping. A key it does not know, or one of exporter-toolkit's it does not implement
// (client certificates, ciphers, rate limits, HTTP/2 headers), is refused with its line: a
// setting silently left out could leave a door open its author believes shut.

#include <map>
#include <string>
#include <string_view>

namespace tavrin::ctl {

struct WebConfig {
    std::string certFile;  // both or neither
    std::string keyFile;
    int minTlsVersion = 0x0303;                // OpenSSL's TLS1_2_VERSION
    std::map<std::string, std::string> users;  // user -> bcrypt hash
    bool metricsWithoutLogin = false;

    bool tls() const { return !certFile.empty(); }
    bool logins() const { return !users.empty(); }
};

// "" when text is a good file (out set), else "line N: what is wrong". Relative file names
// are taken from baseDir.
std::string ParseWebConfig(std::string_view text, const std::string& baseDir, WebConfig& out);

// Reads and parses the file; "" when good, else "FILE: line N: what" or why it could not be
// read. At most 64 KiB.
std::string ReadWebConfig(const std::string& path, WebConfig& out);

}  // namespace tavrin::ctl
