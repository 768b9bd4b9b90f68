/*
 * Reads the web configuration, a small strict subset of YAML, into a WebConfig. ReadWebConfig()
 * loads the file and passes its text and directory to ParseWebConfig(), which goes through it line
 * by line: a key at column zero opens a section, and indented keys belong to the section last
 * opened. Scalar() splits keys and values off each line for it. Errors travel as text, an empty
 * string meaning success, and the first one ends the parse.
 */
#include "ctl/web_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "protocol/unique_fd.h"

namespace tavrin::ctl {
namespace {

constexpr std::size_t kMaxFile = 64 * 1024;

// Keys of exporter-toolkit's format that tavrinctl does not implement.
const std::set<std::string_view> kUnsupported = {"http_server_config",
                                                 "rate_limit",
                                                 "cert",
                                                 "key",
                                                 "client_auth_type",
                                                 "client_ca_file",
                                                 "client_ca",
                                                 "max_version",
                                                 "cipher_suites",
                                                 "curve_preferences",
                                                 "prefer_server_cipher_suites",
                                                 "client_allowed_sans"};

std::string Line(std::size_t n, const std::string& what) {
    return "line " + std::to_string(n) + ": " + what;
}

// A quoted or plain scalar at the start of text; rest gets what follows it. Nothing when
// the quotes do not close.
std::optional<std::string> Scalar(std::string_view text, std::string_view& rest, bool key = false) {
    std::string out;
    if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
        const char quote = text[0];
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            // Inside single quotes a doubled quote stands for one, so 'it''s' gives it's;
            // backslashes are ordinary characters there.
            if (quote == '\'' && c == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    continue;
                }
                rest = text.substr(i + 1);
                return out;
            }
            if (quote == '"' && c == '\\' && i + 1 < text.size()) {
                const char e = text[++i];
                if (e == 'n') {
                    out += '\n';
                } else if (e == 't') {
                    out += '\t';
                } else if (e == '"' || e == '\\' || e == '/') {
                    out += e;
                } else {
                    return std::nullopt;
                }
                continue;
            }
            if (quote == '"' && c == '"') {
                rest = text.substr(i + 1);
                return out;
            }
            out += c;
        }
        return std::nullopt;
    }
    // Plain: up to ": " (a key) or " #" (a comment).
    std::size_t end = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A colon ends a key only before a space or the end of the text: "a:b: c" has the key a:b.
        // In a value colons are plain text.
        if (key && text[i] == ':' && (i + 1 == text.size() || text[i + 1] == ' ')) {
            end = i;
            break;
        }
        // A '#' starts a comment only after a space, so "a#b" stays whole.
        if (text[i] == '#' && i > 0 && text[i - 1] == ' ') {
            end = i;
            break;
        }
    }
    std::string_view plain = text.substr(0, end);
    while (!plain.empty() && plain.back() == ' ') plain.remove_suffix(1);
    // The trimmed spaces go to rest, not to the value: "yes  # note" gives "yes" and leaves "  #
    // note". A key written "name : x" therefore leaves " : x", which the parser refuses because it
    // wants the colon first.
    rest = text.substr(plain.size());
    return std::string(plain);
}

// What may follow a value: spaces and a comment.
bool OnlyComment(std::string_view rest) {
    const std::size_t at = rest.find_first_not_of(' ');
    return at == std::string_view::npos || rest[at] == '#';
}

// An absolute path is kept as given; a relative one is taken from the directory of the
// configuration file, not from the working directory.
std::string PathFrom(const std::string& baseDir, const std::string& file) {
    if (file.empty() || file[0] == '/' || baseDir.empty()) return file;
    return baseDir + "/" + file;
}

// Checks the form only: a 7-character prefix such as "$2b$12$", then 53 characters of bcrypt's own
// base64 alphabet. The length is tested first, so the fixed indexes after it stay in range.
bool LooksBcrypt(const std::string& hash) {
    static constexpr std::string_view kAlphabet =
        "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' ||
        (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') || hash[3] != '$' ||
        !std::isdigit(static_cast<unsigned char>(hash[4])) ||
        !std::isdigit(static_cast<unsigned char>(hash[5])) || hash[6] != '$')
        return false;
    // The two digits of "$2b$12$" give 1 * 10 + 2 = 12; bcrypt defines costs from 4 to 31.
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    return cost >= 4 && cost <= 31 && hash.find_first_not_of(kAlphabet, 7) == std::string::npos;
}

}  // namespace

std::string ParseWebConfig(std::string_view text, const std::string& baseDir, WebConfig& out) {
    // Everything is gathered in c and moved to out at the very end, so a failed parse leaves the
    // caller's configuration as it was.
    WebConfig c;
    std::string section;          // the top-level mapping the lines below belong to
    std::size_t childIndent = 0;  // of its keys, 0 until its first
    std::set<std::string> seen;   // "section.key", for duplicates
    std::size_t lineNo = 0, tlsLine = 0;
    bool content = false;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // This comes before comments are skipped, so a tab is refused in a comment or a quoted
        // value too.
        if (line.find('\t') != std::string_view::npos)
            return Line(lineNo, "a tab (YAML indents with spaces)");
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos || line[indent] == '#') continue;
        std::string_view body = line.substr(indent);
        // The document marker is taken once, before any key. A second "---" falls through to the
        // check below and is refused for its leading '-'.
        if (!content && indent == 0 && (body == "---" || body.substr(0, 4) == "--- ")) {
            content = true;
            continue;
        }
        content = true;
        if (body[0] == '-' || body[0] == '[' || body[0] == '{' || body[0] == '&' ||
            body[0] == '*' || body[0] == '!' || body[0] == '?' || body[0] == '|' || body[0] == '>')
            return Line(lineNo,
                        "want 'key: value' (lists, flow style, anchors, tags and block "
                        "texts are not taken)");
        std::string_view rest;
        const auto key = Scalar(body, rest, true);
        if (!key) return Line(lineNo, "a quote that does not close");
        if (key->empty()) return Line(lineNo, "an empty key");
        // A plain "key:value" with no space fails here, since Scalar() takes all of it as the key
        // and leaves nothing.
        if (rest.empty() || rest[0] != ':') return Line(lineNo, "want 'key: value'");
        rest.remove_prefix(1);
        const std::size_t valueAt = rest.find_first_not_of(' ');
        // An empty pair of quotes is not "no value": the quote character is found here and
        // Scalar() later returns an empty string.
        const bool noValue = valueAt == std::string_view::npos || rest[valueAt] == '#';
        std::string_view valueText = noValue ? std::string_view{} : rest.substr(valueAt);

        if (indent == 0) {
            // Messages quote at most 40 bytes of a key, so a very long one cannot flood them.
            const std::string shown = key->substr(0, 40);
            if (kUnsupported.count(*key))
                return Line(lineNo, "'" + shown + "' is not supported by tavrinctl");
            if (*key != "tls_server_config" && *key != "basic_auth_users" && *key != "tavrin")
                return Line(lineNo, "unknown key '" + shown +
                                        "' (want tls_server_config, basic_auth_users, tavrin)");
            // Section names and "section.key" entries share this set, so a section cannot be
            // opened again further down to add keys.
            if (!seen.insert(*key).second) return Line(lineNo, "'" + shown + "' given twice");
            if (!noValue && (valueText.substr(0, 2) != "{}" || !OnlyComment(valueText.substr(2))))
                return Line(lineNo, "'" + shown +
                                        "' is a mapping: its keys on the lines below, "
                                        "indented (or {} for none)");
            section = *key;
            // Each section sets its own indentation: one may use 2 spaces and the next 4.
            childIndent = 0;
            // Lines count from 1, so a nonzero tlsLine also says that the section was present.
            if (section == "tls_server_config") tlsLine = lineNo;
            continue;
        }
        if (section.empty()) return Line(lineNo, "indented, but under no key");
        if (childIndent == 0) childIndent = indent;
        // The first key of a section fixes the depth, and a deeper or shallower one is an error,
        // so nesting stops at two levels.
        if (indent != childIndent) return Line(lineNo, "unexpected indentation");
        const std::string shown = key->substr(0, 40);
        if (!seen.insert(section + "." + *key).second)
            return Line(lineNo, "'" + shown + "' given twice");
        if (noValue) return Line(lineNo, "'" + shown + "' has no value");
        if (valueText[0] == '{' || valueText[0] == '[' || valueText[0] == '&' ||
            valueText[0] == '*' || valueText[0] == '!' || valueText[0] == '|' ||
            valueText[0] == '>')
            return Line(lineNo, "'" + shown + "': want a plain or quoted value");
        // Without the key flag a value may hold ": ". rest now holds what follows the value, where
        // only spaces or a comment may stand.
        const auto value = Scalar(valueText, rest);
        if (!value) return Line(lineNo, "a quote that does not close");
        if (!OnlyComment(rest)) return Line(lineNo, "something after the value");

        if (section == "basic_auth_users") {
            // Basic authentication splits the credentials at the first ':', so such a name could
            // never match. Line breaks can get into a name through the \n escape of a
            // double-quoted key.
            if (key->find(':') != std::string::npos ||
                key->find_first_of("\r\n") != std::string::npos)
                return Line(lineNo, "a user name with ':' cannot log in (Basic authentication)");
            if (!LooksBcrypt(*value))
                return Line(lineNo, "the password of '" + shown +
                                        "' is no bcrypt hash ($2a$, $2b$ or $2y$, 60 characters)");
            c.users[*key] = *value;
        } else if (section == "tls_server_config") {
            if (kUnsupported.count(*key))
                return Line(lineNo, "'" + shown + "' is not supported by tavrinctl");
            if (*key == "cert_file") {
                c.certFile = PathFrom(baseDir, *value);
            } else if (*key == "key_file") {
                c.keyFile = PathFrom(baseDir, *value);
            } else if (*key == "min_version") {
                // These are the protocol version numbers TLS itself uses, which OpenSSL takes as
                // they are; TlsServer::Load() passes the chosen one on as the minimum.
                static const std::map<std::string, int> kVersions = {
                    {"TLS10", 0x0301}, {"TLS11", 0x0302}, {"TLS12", 0x0303}, {"TLS13", 0x0304}};
                const auto v = kVersions.find(*value);
                if (v == kVersions.end())
                    return Line(lineNo, "min_version wants TLS10, TLS11, TLS12 or TLS13");
                c.minTlsVersion = v->second;
            } else {
                return Line(lineNo, "unknown key '" + shown +
                                        "' in tls_server_config (want cert_file, key_file, "
                                        "min_version)");
            }
        } else {  // tavrin
            if (*key != "metrics_without_login")
                return Line(lineNo,
                            "unknown key '" + shown + "' in tavrin (want metrics_without_login)");
            // Quotes are already gone, so "true" in quotes counts as well, but YAML's other
            // spellings such as yes or True do not.
            if (*value != "true" && *value != "false")
                return Line(lineNo, "metrics_without_login wants true or false");
            c.metricsWithoutLogin = *value == "true";
        }
    }
    // Either file without the other is an error, and so is an empty section: "tls_server_config:
    // {}" sets tlsLine but no certificate. An empty path counts as not given.
    if (c.certFile.empty() != c.keyFile.empty() || (tlsLine && c.certFile.empty()))
        return Line(tlsLine, "tls_server_config needs both cert_file and key_file");
    out = std::move(c);
    return "";
}

std::string ReadWebConfig(const std::string& path, WebConfig& out) {
    // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer, and the
    // type check below can then refuse it. That check uses the open descriptor, so it describes
    // the very file that is read.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
    if (static_cast<std::size_t>(st.st_size) > kMaxFile) return path + ": more than 64 KiB";
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // A read may return less than asked, so the loop goes on until the size from fstat is reached.
    // An end of file before that, as when the file shrinks meanwhile, is an error; bytes appended
    // after fstat are not read.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return path + ": cannot read it";
        got += static_cast<std::size_t>(n);
    }
    // "conf/web.yml" gives "conf" and a bare "web.yml" gives "."; for "/web.yml" the slash is at
    // 0, and the minimum length of 1 keeps "/" instead of an empty directory.
    const std::size_t slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
    const std::string error = ParseWebConfig(text, dir, out);
    return error.empty() ? "" : path + ": " + error;
}

}  // namespace tavrin::ctl
