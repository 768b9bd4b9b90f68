#include "hostsim/host_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <map>

#include "protocol/text_codec.h"

namespace tavrin::hostsim {
namespace {

bool ParseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < low || value > high) return false;
    out = value;
    return true;
}

bool IsIpv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace

std::string HostUsage() {
    return "usage: tavrin-hostsim [--address A] [--http-port N] [--rtsp-port N] [--udp-port N]\n"
           "         [--udp-bind A] [--user U] [--password P] [--log FILE] [--ready-file FILE]\n"
           "         [--iface DEV] [--prefix N]\n"
           "  state:  [--alarmstatus N] [--usbinsert N] [--hddinsert N] [--title T]\n"
           "          [--title-hex HEX] [--code-page CP]\n"
           "          [--gateway A] [--netmask A] [--dnsip A] [--httpport N]\n"
           "  faults: [--refuse-login] [--no-ok] [--html-reply] [--http-delay-ms N]\n"
           "          [--split-reply] [--http-silent] [--udp-silent] [--udp-lowercase]\n"
           "          [--udp-reply-size N] [--udp-late-ms N] [--udp-impostor] [--no-rtsp]\n"
           "          [--pages-open] [--no-return] [--away URL] [--reboot-seconds N]\n"
           "          [--http-reset] [--http-trickle-ms N] [--http-hold-open] [--binary-reply]\n"
           "          [--oversize-reply]\n"
           "  video:  [--video-pattern NAME] [--video-size WxH] [--video-codec h264|h265|none]\n"
           "A simulated recording host: HTTP parameter interface, UDP port, RTSP picture.\n";
}

std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& message, bool& helpRequested) {
    HostOptions o;
    helpRequested = false;
    using Setter = std::function<bool(const std::string&)>;
    auto text = [](std::string& field) {
        return Setter([&field](const std::string& v) {
            field = v;
            return true;
        });
    };
    auto number = [](int& field, int low, int high) {
        return Setter(
            [&field, low, high](const std::string& v) { return ParseInt(v, low, high, field); });
    };
    auto address = [](std::string& field) {
        return Setter([&field](const std::string& v) {
            field = v;
            return IsIpv4(v);
        });
    };
    const std::map<std::string, Setter> valued = {
        {"--address", address(o.address)},
        {"--http-port", number(o.httpPort, 0, 65535)},
        {"--rtsp-port", number(o.rtspPort, 0, 65535)},
        {"--udp-port", number(o.udpPort, 0, 65535)},
        {"--udp-bind", address(o.udpBind)},
        {"--user", text(o.user)},
        {"--password", text(o.password)},
        {"--log", text(o.logFile)},
        {"--ready-file", text(o.readyFile)},
        {"--iface", text(o.iface)},
        {"--prefix", number(o.prefix, 1, 32)},
        {"--alarmstatus", number(o.alarmStatus, 0, 65535)},
        {"--usbinsert", number(o.usbInsert, 0, 255)},
        {"--hddinsert", number(o.hddInsert, 0, 255)},
        {"--title", text(o.title)},
        {"--title-hex", Setter([&o](const std::string& v) {
             o.titleHex = v;
             return v.size() % 2 == 0 &&
                    v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
         })},
        {"--code-page", text(o.codePage)},
        {"--gateway", address(o.gateway)},
        {"--netmask", address(o.netmask)},
        {"--dnsip", address(o.dnsip)},
        {"--httpport", number(o.httpPortValue, 0, 65535)},
        {"--http-delay-ms", number(o.httpDelayMs, 0, 600000)},
        {"--http-trickle-ms", number(o.httpTrickleMs, 0, 60000)},
        {"--udp-reply-size", number(o.udpReplySize, 0, 65507)},
        {"--udp-late-ms", number(o.udpLateMs, 0, 600000)},
        {"--reboot-seconds", number(o.rebootSeconds, 0, 3600)},
        {"--video-pattern", Setter([&o](const std::string& v) {
             o.video.pattern = v;
             return !v.empty() && v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
                                      std::string::npos;
         })},
        {"--video-size", Setter([&o](const std::string& v) {
             const auto x = v.find('x');
             return x != std::string::npos && ParseInt(v.substr(0, x), 16, 3840, o.video.width) &&
                    ParseInt(v.substr(x + 1), 16, 2160, o.video.height) && o.video.width % 2 == 0 &&
                    o.video.height % 2 == 0;
         })},
        {"--video-codec", Setter([&o](const std::string& v) {
             o.video.codec = v;
             return v == "h264" || v == "h265" || v == "none";
         })},
        {"--away", Setter([&o](const std::string& v) {
             o.away = v;
             return v.rfind("http://", 0) == 0 &&
                    v.find_first_not_of(
                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                        "0123456789:/._-") == std::string::npos;
         })},
    };
    const std::map<std::string, bool*> flags = {
        {"--refuse-login", &o.refuseLogin},     {"--no-ok", &o.noOk},
        {"--html-reply", &o.htmlReply},         {"--split-reply", &o.splitReply},
        {"--http-silent", &o.httpSilent},       {"--udp-silent", &o.udpSilent},
        {"--udp-lowercase", &o.udpLowercase},   {"--no-rtsp", &o.noRtsp},
        {"--udp-impostor", &o.udpImpostor},     {"--pages-open", &o.pagesOpen},
        {"--no-return", &o.noReturn},           {"--http-reset", &o.httpReset},
        {"--http-hold-open", &o.httpHoldOpen},  {"--binary-reply", &o.binaryReply},
        {"--oversize-reply", &o.oversizeReply},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "-h") {
            helpRequested = true;
            message = HostUsage();
            return std::nullopt;
        }
        if (auto f = flags.find(name); f != flags.end() && !inlineValue) {
            *f->second = true;
            continue;
        }
        auto v = valued.find(name);
        if (v == valued.end()) {
            message = "tavrin-hostsim: unknown option " + args[i] + "\n" + HostUsage();
            return std::nullopt;
        }
        if (!inlineValue && i + 1 >= args.size()) {
            message = "tavrin-hostsim: " + name + " needs a value\n";
            return std::nullopt;
        }
        const std::string value = inlineValue ? *inlineValue : args[++i];
        if (!v->second(value)) {
            message = "tavrin-hostsim: bad value for " + name + ": " + value + "\n";
            return std::nullopt;
        }
    }
    if (!ApplyCodePage(o, message)) return std::nullopt;
    return o;
}

bool ApplyCodePage(HostOptions& o, std::string& message) {
    for (std::string* field : {&o.user, &o.password, &o.title}) {
        if (o.codePage.empty()) break;
        const auto converted = ConvertText("UTF-8", o.codePage, *field);
        if (!converted) {
            message =
                "tavrin-hostsim: " + *field + " has no form in code page " + o.codePage + "\n";
            return false;
        }
        *field = *converted;
    }
    if (!o.titleHex.empty()) {
        o.title.clear();
        for (std::size_t i = 0; i + 1 < o.titleHex.size(); i += 2)
            o.title += static_cast<char>(std::stoi(o.titleHex.substr(i, 2), nullptr, 16));
    }
    return true;
}

}  // namespace tavrin::hostsim
