/*
 * Turns the command line into a HostOptions, or into a message that explains why there is none.
 * One table ties each option to a setter that writes straight into the HostOptions it was built
 * for, and the same table produces the help, so the two can't list different options. Once all
 * arguments are read, combinations that exclude each other are refused. Last, the texts are
 * converted to the host's code page and a title given in hexadecimal replaces the plain one.
 */
#include "hostsim/host_options.h"

#include <arpa/inet.h>

#include <charconv>

#include "cli/option_table.h"
#include "protocol/text_codec.h"

namespace tavrin::hostsim {
namespace {

// Names the program in the error lines; HostUsage spells the name out in its own text, so a new
// name has to be changed there too.
constexpr const char* kProgram = "tavrin-hostsim";

// Takes the whole text or nothing: "12x" stops before the end, and an overflowing number or a
// leading space is an error of from_chars. On false, out keeps its old value.
bool ParseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < low || value > high) return false;
    out = value;
    return true;
}

// inet_pton wants all four decimal parts, so "10.1" and an empty text are refused.
bool IsIpv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Every option, setting o. The help lists them in this order.
std::vector<cli::Option> OptionTable(HostOptions& o) {
    using cli::SetNumber;
    using cli::SetSwitch;
    using cli::Setter;
    using cli::SetText;
    // The setters made here and below keep references into o, so o must outlive the table and must
    // not move while the table is in use. A setter returns "" to accept a value, or else the words
    // that say what the option takes.
    const auto address = [](std::string& field) {
        return Setter([&field](const std::string& v) {
            field = v;
            return IsIpv4(v) ? "" : "takes an IPv4 address";
        });
    };
    // All port options share this range, so 0 gets through for each of them, although only
    // --http-port describes a meaning for it.
    const auto port = [](int& field) { return SetNumber(field, 0, 65535); };
    // Rows of switches have an empty value name. The last string of a row only describes the
    // default, as "from --prefix" shows; it is not a value for the setter, so a changed default
    // must be changed here as well.
    return {
        {"--address", "A", "the host's own address; HTTP and RTSP listen here", address(o.address),
         "", "127.0.0.1"},
        {"--http-port", "N", "the HTTP port, 0 for any free one (see --ready-file)",
         port(o.httpPort), "", "80"},
        {"--rtsp-port", "N", "the RTSP port", port(o.rtspPort), "", "8557"},
        {"--udp-port", "N", "the UDP port", port(o.udpPort), "", "8992"},
        {"--udp-bind", "A", "the address the UDP port is bound to", address(o.udpBind), "",
         "0.0.0.0"},
        {"--user", "U", "the login's user", SetText(o.user), "", "admin"},
        {"--password", "P", "the login's password", SetText(o.password), "", "123456"},
        {"--log", "FILE", "a JSON line for everything it receives", SetText(o.logFile), "", ""},
        {"--ready-file", "FILE", "written when it answers: the addresses and ports it listens at",
         SetText(o.readyFile), "", ""},
        {"--iface", "DEV", "a network change moves the address on this link", SetText(o.iface), "",
         ""},
        {"--prefix", "N", "the address's prefix length", SetNumber(o.prefix, 1, 32), "", "24"},
        // The state at start.
        {"--alarmstatus", "N", "getalarmstatus; bit 0x10 is recording",
         SetNumber(o.alarmStatus, 0, 65535), "", "0"},
        {"--usbinsert", "N", "usbinsert; 3 is ready", SetNumber(o.usbInsert, 0, 255), "", "3"},
        {"--hddinsert", "N", "hddinsert; 3 is ready", SetNumber(o.hddInsert, 0, 255), "", "3"},
        {"--title", "T", "the title", SetText(o.title), "", "TVR-1000"},
        {"--title-hex", "HEX", "the title's bytes as they are, instead of --title",
         Setter([&o](const std::string& v) {
             // ApplyCodePage relies on this check: it reads the digits in pairs with std::stoi,
             // which throws on a pair that starts with no hexadecimal digit. An empty text passes
             // and leaves --title in force.
             o.titleHex = v;
             return v.size() % 2 == 0 &&
                            v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos
                        ? ""
                        : "takes hexadecimal digits, two a byte";
         }),
         "", ""},
        {"--code-page", "CP",
         "the code page of the host's texts (an iconv name): --user, --password and --title are "
         "given in UTF-8 and held in it",
         SetText(o.codePage), "", "the bytes given"},
        {"--gateway", "A", "gateway", address(o.gateway), "", "x.y.z.1 of the address"},
        {"--netmask", "A", "netmask", address(o.netmask), "", "from --prefix"},
        {"--dnsip", "A", "dnsip", address(o.dnsip), "", "8.8.8.8"},
        {"--httpport", "N", "the httpport parameter (the listener stays on --http-port)",
         port(o.httpPortValue), "", "80"},
        // Faults.
        {"--refuse-login", "", "every login is refused with 401", SetSwitch(o.refuseLogin), "", ""},
        {"--no-ok", "", "/vb.htm answers without \"OK\"", SetSwitch(o.noOk), "", ""},
        {"--html-reply", "", "/vb.htm answers with an HTML page", SetSwitch(o.htmlReply), "", ""},
        {"--http-delay-ms", "N", "wait this long before each HTTP reply",
         SetNumber(o.httpDelayMs, 0, 600000), "", "0"},
        {"--split-reply", "", "each HTTP reply's body written in pieces with short pauses",
         SetSwitch(o.splitReply), "", ""},
        {"--http-silent", "", "HTTP requests are read and never answered", SetSwitch(o.httpSilent),
         "", ""},
        {"--udp-silent", "", "datagrams are never answered", SetSwitch(o.udpSilent), "", ""},
        {"--udp-lowercase", "", "liveness and command answers in lower case",
         SetSwitch(o.udpLowercase), "", ""},
        {"--udp-reply-size", "N", "the network info reply cut or padded to this size",
         SetNumber(o.udpReplySize, 0, 65507), "", "88"},
        {"--udp-late-ms", "N", "wait this long before each UDP answer",
         SetNumber(o.udpLateMs, 0, 600000), "", "0"},
        {"--udp-impostor", "", "also answers questions and commands meant for other hosts",
         SetSwitch(o.udpImpostor), "", ""},
        {"--no-rtsp", "", "no RTSP service", SetSwitch(o.noRtsp), "", ""},
        {"--pages-open", "", "the web pages without a login", SetSwitch(o.pagesOpen), "", ""},
        {"--no-return", "", "after moving its address the host answers nowhere",
         SetSwitch(o.noReturn), "", ""},
        {"--away", "URL", "where the pages that lead away point (http://, URL characters only)",
         Setter([&o](const std::string& v) {
             // rfind with position 0 tests only the start of the text. Quotes, angle brackets,
             // spaces, "?", "&" and "%" are outside the accepted set.
             o.away = v;
             return v.rfind("http://", 0) == 0 &&
                            v.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789:/._-") == std::string::npos
                        ? ""
                        : "takes an http:// URL of URL characters only";
         }),
         "", ""},
        {"--reboot-seconds", "N",
         "after a reboot command HTTP, UDP and RTSP are gone this long, then back",
         SetNumber(o.rebootSeconds, 0, 3600), "", "0: only confirmed"},
        {"--http-reset", "", "every HTTP request answered by resetting the connection",
         SetSwitch(o.httpReset), "", ""},
        {"--http-trickle-ms", "N", "every HTTP reply written a few bytes at a time, this far apart",
         SetNumber(o.httpTrickleMs, 0, 60000), "", "0"},
        {"--http-hold-open", "", "the HTTP connection stays open after the reply",
         SetSwitch(o.httpHoldOpen), "", ""},
        {"--binary-reply", "",
         "/vb.htm answers followed by control and high bytes, a zero byte and a tag",
         SetSwitch(o.binaryReply), "", ""},
        {"--oversize-reply", "", "/vb.htm answers followed by a megabyte",
         SetSwitch(o.oversizeReply), "", ""},
        // The picture.
        {"--video-pattern", "NAME", "the videotestsrc pattern (ball, snow, checkers-8, ...)",
         Setter([&o](const std::string& v) {
             // The test for an empty name is needed on its own, because find_first_not_of finds
             // nothing wrong in an empty text. Whether a pattern of that name exists is not
             // checked here.
             o.video.pattern = v;
             return !v.empty() && v.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
                                      std::string::npos
                        ? ""
                        : "takes a pattern's name (a-z, 0-9, -)";
         }),
         "", "smpte"},
        {"--video-size", "WxH", "the size it is sent at (drawn at 640x360, then scaled)",
         Setter([&o](const std::string& v) {
             // A refused size leaves the width and height as they were.
             return ParseVideoSize(v, o.video.width, o.video.height)
                        ? ""
                        : "takes WxH, even, from 16x16 to 3840x2160";
         }),
         "", "640x360"},
        {"--video-codec", "CODEC", "h264, h265 or none (a session of sound only)",
         Setter([&o](const std::string& v) {
             o.video.codec = v;
             return v == "h264" || v == "h265" || v == "none" ? "" : "takes h264, h265 or none";
         }),
         "", "h264"},
        {"--picture", "MODE",
         "live, black, frozen (one frame repeated) or absent (RTSP answers, no video is sent)",
         Setter([&o](const std::string& v) {
             const auto mode = ParsePictureMode(v);
             if (mode) o.video.picture = *mode;
             return mode ? "" : "takes live, black, frozen or absent";
         }),
         "", "live"},
        {"--encoded", "FILE",
         "send this H.264 elementary stream in a loop instead of encoding the picture "
         "(see --make-encoded)",
         SetText(o.video.encodedFile), "", ""},
        {"--control-file", "FILE",
         "read on SIGHUP: lines \"picture MODE\" and \"size WxH\" change the picture",
         SetText(o.controlFile), "", ""},
        {"--make-encoded", "FILE",
         "write 10 s of the picture (--video-pattern, --video-size), H.264 with a key frame "
         "every second, for --encoded, and end",
         SetText(o.makeEncoded), "", ""},
    };
}

}  // namespace

// Compares with the names PictureModeName gives, so each spelling stands in one place. The match
// is exact: "Black" gives nullopt. A new mode must be added to this list and to that switch;
// missing from the switch, it would be called "live".
std::optional<PictureMode> ParsePictureMode(const std::string& text) {
    for (const PictureMode mode :
         {PictureMode::Live, PictureMode::Black, PictureMode::Frozen, PictureMode::Absent})
        if (text == PictureModeName(mode)) return mode;
    return std::nullopt;
}

const char* PictureModeName(PictureMode mode) {
    switch (mode) {
        case PictureMode::Black:
            return "black";
        case PictureMode::Frozen:
            return "frozen";
        case PictureMode::Absent:
            return "absent";
        case PictureMode::Live:
            // Live leaves the switch for the return below, which also gives any value outside the
            // enumeration a name.
            break;
    }
    return "live";
}

// Splits at the first "x": "640x360" gives 640 and 360, while "640x360x2" fails because "360x2" is
// not a number. "641x360" fails as odd.
bool ParseVideoSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    int w = 0, h = 0;
    // The test for a missing "x" must come first: npos + 1 wraps to 0, and the whole text would be
    // read as the height.
    if (x == std::string::npos || !ParseInt(text.substr(0, x), 16, 3840, w) ||
        !ParseInt(text.substr(x + 1), 16, 2160, h) || w % 2 != 0 || h % 2 != 0)
        return false;
    width = w, height = h;
    return true;
}

std::string HostUsage() {
    HostOptions scratch;  // the help's options set nothing
    return "Usage: tavrin-hostsim [OPTIONS]\n\n"
           "A simulated recording host: HTTP parameter interface, UDP port, RTSP picture.\n\n"
           "Options:\n" +
           cli::OptionsHelp(OptionTable(scratch));
}

// There are three outcomes: the options; nullopt with helpRequested true and the usage in message;
// or nullopt with helpRequested false and an error line. The caller needs helpRequested to tell
// the last two apart.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& message, bool& helpRequested) {
    HostOptions o;
    const cli::Parsed parsed = cli::ParseOptions(OptionTable(o), args, {kProgram, "", false});
    // An error wins over a request for help, so a wrong option beside the help option is still
    // reported.
    helpRequested = parsed.error.empty() && parsed.help;
    if (!parsed.error.empty()) {
        message = cli::ErrorLine(kProgram, parsed.error);
        return std::nullopt;
    }
    if (helpRequested) {
        message = HostUsage();
        return std::nullopt;
    }
    // Checked after all arguments are read, so the order of the options doesn't matter. The codec
    // "none" is refused here too.
    if (!o.video.encodedFile.empty() && o.video.codec != "h264") {
        message = cli::ErrorLine(kProgram,
                                 "--encoded sends H.264: not with --video-codec " + o.video.codec);
        return std::nullopt;
    }
    // Black and frozen would have to change the picture before it is encoded, but this stream is
    // already encoded. Live sends it and absent sends no video, so both can be combined with it.
    if (!o.video.encodedFile.empty() && o.video.picture != PictureMode::Live &&
        o.video.picture != PictureMode::Absent) {
        message = cli::ErrorLine(kProgram, "--encoded sends its stream as it is: --picture " +
                                               std::string(PictureModeName(o.video.picture)) +
                                               " needs the encoded picture");
        return std::nullopt;
    }
    if (!ApplyCodePage(o, message)) return std::nullopt;
    return o;
}

// Converts the fields in place, so it must run once per HostOptions: a second run would read the
// converted bytes as UTF-8. On false, the fields before the failing one are already converted, and
// ParseHostOptions drops the whole object.
bool ApplyCodePage(HostOptions& o, std::string& message) {
    const std::pair<const char*, std::string*> fields[] = {
        {"--user", &o.user}, {"--password", &o.password}, {"--title", &o.title}};
    for (const auto& [name, field] : fields) {
        // Without a code page the texts keep the bytes given; leaving only the loop lets the
        // hexadecimal title below still apply.
        if (o.codePage.empty()) break;
        const auto converted = ConvertText("UTF-8", o.codePage, *field);
        if (!converted) {
            // The option's name, not its text: it may be the password.
            message = cli::ErrorLine(kProgram,
                                     std::string(name) + " has no form in code page " + o.codePage);
            return false;
        }
        *field = *converted;
    }
    // Comes after the conversion so that these bytes stay exactly as given. The plain title has
    // been converted by then even though it is dropped here, so one without a form in the code
    // page still fails.
    if (!o.titleHex.empty()) {
        o.title.clear();
        // Two digits make one byte: "5456" gives 0x54 and 0x56, the text "TV".
        for (std::size_t i = 0; i + 1 < o.titleHex.size(); i += 2)
            o.title += static_cast<char>(std::stoi(o.titleHex.substr(i, 2), nullptr, 16));
    }
    return true;
}

}  // namespace tavrin::hostsim
