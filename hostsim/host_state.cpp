#include "hostsim/host_state.h"

#include <arpa/inet.h>

#include <charconv>
#include <map>

#include "protocol/host_vocabulary.h"
#include "protocol/text_codec.h"

namespace tavrin::hostsim {
namespace {

bool ParseInt(std::string_view text, long long low, long long high, long long& out) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool IsIpv4(std::string_view text) {
    in_addr a{};
    return inet_pton(AF_INET, std::string(text).c_str(), &a) == 1;
}

std::string MaskFromPrefix(int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 255) + "." +
           std::to_string((mask >> 8) & 255) + "." + std::to_string(mask & 255);
}

std::string FirstHostOf(const std::string& address, int prefix) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return "0.0.0.0";
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    in_addr g{};
    g.s_addr = htonl((ntohl(a.s_addr) & mask) | 1);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &g, text, sizeof text);
    return text;
}

// The readable parameters and their current values.
std::optional<std::string> ReadParam(const HostState& s, std::string_view name) {
    if (name == host::kAlarmStatus) return std::to_string(s.alarmStatus);
    if (name == host::kUsbInsert) return std::to_string(s.usbInsert);
    if (name == host::kHddInsert) return std::to_string(s.hddInsert);
    if (name == host::kNetIp) return s.address;
    if (name == host::kNetmask) return s.netmask;
    if (name == host::kGateway) return s.gateway;
    if (name == host::kDnsIp) return s.dnsip;
    if (name == host::kHttpPort) return s.httpPort;
    if (name == host::kTitle) return s.title;
    if (name == host::kDisplayMode) return std::to_string(s.displayMode);
    if (name == host::kChannelId) return std::to_string(s.channelId);
    if (name == host::kStartRecording) return (s.alarmStatus & host::kRecordingBit) ? "1" : "0";
    return std::nullopt;
}

struct Assignment {
    std::string_view name;
    std::string_view value;
    bool bare = false;
};

VbOutcome Refused() {
    VbOutcome out;
    out.body = kRefusedBody;
    return out;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The title as the pages' UTF-8: converted from the host's code page, or, for bytes given
// without one, kept where they are UTF-8 already and else read as GBK (what a console sends
// with the hosts' default code page). Bytes of neither become U+FFFD.
std::string PageText(const HostState& s, const std::string& text) {
    if (s.codePage.empty() && ConvertText("UTF-8", "UTF-8", text)) return text;
    if (auto utf8 = ConvertText(s.codePage.empty() ? "GBK" : s.codePage, "UTF-8", text))
        return *utf8;
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

std::string Page(const HostState& s, std::string_view heading, const std::string& content) {
    std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>";
    html += heading;
    html += "</title>\n</head>\n<body>\n<h1 id=\"heading\">";
    html += heading;
    html += "</h1>\n";
    html += content;
    html += "<p class=\"host\">" + HtmlEscape(PageText(s, s.title)) + " " + HtmlEscape(s.address) +
            "</p>\n";
    html += "</body>\n</html>\n";
    return html;
}

std::string StorageState(int insert) { return insert == host::kStorageReady ? "就绪" : "未挂载"; }

}  // namespace

HostState HostState::FromOptions(const HostOptions& o) {
    HostState s;
    s.address = o.address;
    s.prefix = o.prefix;
    s.alarmStatus = o.alarmStatus;
    s.usbInsert = o.usbInsert;
    s.hddInsert = o.hddInsert;
    s.title = o.title;
    s.codePage = o.codePage;
    s.netmask = o.netmask.empty() ? MaskFromPrefix(o.prefix) : o.netmask;
    s.gateway = o.gateway.empty() ? FirstHostOf(o.address, o.prefix) : o.gateway;
    s.dnsip = o.dnsip;
    s.httpPort = std::to_string(o.httpPortValue);
    return s;
}

std::string PercentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Only the bytes the workstation programs encode are decoded: the ones that would add an
    // assignment or break the request line. Any other %XX stays as sent, so a client that
    // encodes more (a title's non-ASCII bytes) is seen to do so.
    auto encodedByClients = [](int byte) {
        return byte < 0x21 || byte == 0x7F || byte == '&' || byte == '=' || byte == '#' ||
               byte == '%' || byte == '+';
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0 && encodedByClients(hex(text[i + 1]) * 16 + hex(text[i + 2]))) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

VbOutcome HandleVbQuery(HostState& state, std::string_view query) {
    if (query.empty()) return Refused();

    std::vector<Assignment> items;
    for (std::size_t start = 0; start <= query.size();) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view item = query.substr(start, end - start);
        if (item.empty()) return Refused();
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            items.push_back({item, {}, true});
        else
            items.push_back({item.substr(0, eq), item.substr(eq + 1), false});
        start = end + 1;
    }

    // Reads: "paratest=NAME" or a bare readable name.
    if (items.size() == 1 && items[0].name == "paratest" && !items[0].bare) {
        const auto value = ReadParam(state, items[0].value);
        if (!value) return Refused();
        VbOutcome out;
        out.accepted = true;
        out.body = "OK " + std::string(items[0].value) + "=" + *value + "\r\n";
        return out;
    }
    if (items.size() == 1 && items[0].bare && items[0].name != host::kRestart) {
        const auto value = ReadParam(state, items[0].name);
        if (!value) return Refused();
        VbOutcome out;
        out.accepted = true;
        out.body = "OK " + std::string(items[0].name) + "=" + *value + "\r\n";
        return out;
    }

    // Assignments: check every one first, so a refused request changes nothing.
    HostState next = state;
    VbOutcome out;
    std::optional<std::string> newAddress;
    for (const Assignment& a : items) {
        long long n = 0;
        const std::string value(a.value);
        auto changed = [&](std::string_view what) {
            out.changes.push_back(std::string(a.name) + "=" + std::string(what));
        };
        if (a.name == host::kRestart) {
            ++next.restartCount;
            changed(std::to_string(next.restartCount));
        } else if (a.bare) {  // NOLINT(bugprone-branch-clone): bare names refused first
            return Refused();
        } else if (a.name == host::kDisplayMode &&
                   ParseInt(a.value, 0, host::kLayoutCount - 1, n)) {
            next.displayMode = static_cast<int>(n);
            changed(value);
        } else if (a.name == host::kChannelId && ParseInt(a.value, 0, host::kChannelCount - 1, n)) {
            next.channelId = static_cast<int>(n);
            changed(value);
        } else if (a.name == host::kStartRecording && ParseInt(a.value, 0, 1, n)) {
            next.alarmStatus = n ? (next.alarmStatus | host::kRecordingBit)
                                 : (next.alarmStatus & ~host::kRecordingBit);
            changed(value);
        } else if ((a.name == host::kUsbUnmount || a.name == host::kHddUnmount) &&
                   a.value == host::kMountValue) {
            (a.name == host::kUsbUnmount ? next.usbInsert : next.hddInsert) = host::kStorageReady;
            changed(value);
        } else if ((a.name == host::kUsbFormat || a.name == host::kHddFormat) &&
                   a.value == host::kFormatValue) {
            changed(std::to_string(
                ++(a.name == host::kUsbFormat ? next.usbFormatCount : next.hddFormatCount)));
        } else if (a.name == host::kNetIp && IsIpv4(a.value)) {
            if (value != state.address) newAddress = value;
        } else if (a.name == host::kNetmask && IsIpv4(a.value)) {
            next.netmask = value;
            changed(value);
        } else if (a.name == host::kGateway && IsIpv4(a.value)) {
            next.gateway = value;
            changed(value);
        } else if (a.name == host::kDnsIp && IsIpv4(a.value)) {
            next.dnsip = value;
            changed(value);
        } else if (a.name == host::kHttpPort && ParseInt(a.value, 0, 0x7fffffff, n)) {
            next.httpPort = std::to_string(n);
            changed(next.httpPort);
        } else if (a.name == host::kTitle) {
            next.title = PercentDecode(a.value);
            changed(next.title);
        } else {
            return Refused();
        }
    }
    state = next;
    out.accepted = true;
    out.moveTo = newAddress;
    out.body = "OK " + std::string(query) + "\r\n";
    return out;
}

std::optional<std::string> RenderPage(const HostState& s, std::string_view path) {
    if (path == "/" || path == "/index.htm" || path == "/index.html") {
        return Page(s, "Tavrin录播主机",
                    "<ul>\n<li><a href=\"/showclass.cgi\">课程表</a></li>\n"
                    "<li><a href=\"/usbget.htm\">U盘存储</a></li>\n"
                    "<li><a href=\"/hddget.htm\">硬盘存储</a></li>\n</ul>\n"
                    "<p id=\"recording\">录制状态: " +
                        std::string((s.alarmStatus & host::kRecordingBit) ? "录制中" : "未录制") +
                        "</p>\n");
    }
    if (path == "/showclass.cgi") {
        return Page(s, "课程表",
                    "<table border=\"1\">\n<tr><th>节次</th><th>时间</th><th>课程</th></tr>\n"
                    "<tr><td>1</td><td>08:00-08:45</td><td>高等数学</td></tr>\n"
                    "<tr><td>2</td><td>08:55-09:40</td><td>大学物理</td></tr>\n"
                    "<tr><td>3</td><td>10:00-10:45</td><td>程序设计</td></tr>\n</table>\n");
    }
    if (path == "/addclass.cgi") {
        return Page(s, "添加课程",
                    "<form method=\"get\" action=\"/addclass.cgi\">\n"
                    "<label>课程 <input name=\"name\"></label>\n"
                    "<label>时间 <input name=\"time\"></label>\n"
                    "<input type=\"submit\" value=\"添加\">\n</form>\n");
    }
    if (path == "/usbget.htm" || path == "/hddget.htm") {
        const bool usb = path == "/usbget.htm";
        const int insert = usb ? s.usbInsert : s.hddInsert;
        const int formats = usb ? s.usbFormatCount : s.hddFormatCount;
        return Page(
            s, usb ? "U盘存储" : "硬盘存储",
            "<p id=\"state\">状态: " + StorageState(insert) + " (" + std::to_string(insert) +
                ")</p>\n<p id=\"formats\">格式化次数: " + std::to_string(formats) + "</p>\n");
    }
    return std::nullopt;
}

std::optional<std::string> RenderAwayPage(const HostState& s, std::string_view path,
                                          const std::string& away) {
    // away is checked at start to hold only URL characters that need no escaping here.
    if (path == "/popup.htm")
        return Page(s, "弹出窗口", "<script>window.open(\"/index.htm\");</script>\n");
    if (away.empty()) return std::nullopt;
    if (path == "/away-link.htm")
        return Page(s, "链接",
                    "<p><a id=\"away\" href=\"" + away + "\">别处</a></p>\n<img src=\"" + away +
                        "/logo.png\" alt=\"\">\n");
    if (path == "/away-script.htm")
        return Page(
            s, "脚本",
            "<script>setTimeout(function () { location.href = \"" + away + "\"; }, 0);</script>\n");
    if (path == "/popup-away.htm")
        return Page(s, "弹出窗口", "<script>window.open(\"" + away + "\");</script>\n");
    return std::nullopt;
}

}  // namespace tavrin::hostsim
