#include "picture/picture_app.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "cli/option_table.h"
#include "picture/snapshot.h"
#include "picture/stream_probe.h"
#include "protocol/preview_address.h"
#include "protocol/program_settings.h"

namespace tavrin::picture {
namespace {

constexpr const char* kProgram = "tavrin-picture";

// Address space of the process at most: libavformat's H.264 parser gathers a frame whatever
// its size, so a stream that never ends a frame would otherwise take memory as fast as the
// network brings it while the check lasts. A check maps about 200 MB (the libraries, 40 MB of
// it resident); over the limit an allocation fails and the check ends.
constexpr rlim_t kAddressSpace = 512ull * 1024 * 1024;

bool Number(const std::string& text, double min, double max, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}

// A host as a name or dotted address: nothing that changes the URL or the snapshot's path.
bool HostName(const std::string& h) {
    if (h.empty() || h.size() > 253 || h[0] == '-' || h[0] == '.') return false;
    for (const char c : h)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return h.find("..") == std::string::npos;
}

struct Threshold {
    const char* variable;
    const char* key;
    double JudgeSettings::*field;
    double min, max;
};

constexpr Threshold kThresholds[] = {
    {"TAVRIN_PICTURE_BLACK_PIXEL", "picture-black-pixel", &JudgeSettings::blackPixel, 0, 1},
    {"TAVRIN_PICTURE_BLACK_RATIO", "picture-black-ratio", &JudgeSettings::blackRatio, 0, 1},
    {"TAVRIN_PICTURE_BLACK_SECONDS", "picture-black-seconds", &JudgeSettings::blackSeconds, 0, 60},
    {"TAVRIN_PICTURE_FREEZE_DIFFERENCE", "picture-freeze-difference",
     &JudgeSettings::freezeDifference, 0, 1},
    {"TAVRIN_PICTURE_FREEZE_SECONDS", "picture-freeze-seconds", &JudgeSettings::freezeSeconds, 0,
     60},
};

}  // namespace

std::vector<cli::Option> PictureOptionTable(PictureOptions& o) {
    const auto seconds = [&o](const std::string& v) {
        return Number(v, 1, 120, o.seconds) ? "" : "takes a number from 1 to 120";
    };
    return {
        {"--port", "N", "the hosts' RTSP port", cli::SetNumber(o.port, 1, 65535), "", "8557"},
        {"--seconds", "S", "each check at most, opening the stream included", seconds, "", "6"},
        {"--snapshot", "DIR", "the last key frame of each host written as DIR/HOST.jpg",
         cli::SetText(o.snapshotDir), "", ""},
        {"--width", "N", "the snapshots' width (never enlarged)", cli::SetNumber(o.width, 16, 3840),
         "", "320"},
        {"--verbose", "", "libavformat's messages on standard error", cli::SetSwitch(o.verbose), "",
         ""},
    };
}

std::string PictureUsage() {
    PictureOptions scratch;  // the help's options set nothing
    return "Usage: tavrin-picture [OPTIONS] HOST...\n\n"
           "The picture of each host's preview stream: ok, black, frozen, no-video, undecodable\n"
           "or unreachable, one JSON line a host in the order given. tavrinctl runs it.\n\n"
           "Options:\n" +
           cli::OptionsHelp(PictureOptionTable(scratch)) +
           "\nExit status: 0 every picture ok, 1 one was not, 2 bad input (nothing checked).\n";
}

std::optional<PictureOptions> ParsePictureOptions(const std::vector<std::string>& args,
                                                  const SettingFn& setting, std::string& error,
                                                  bool* help) {
    PictureOptions o;
    for (const Threshold& t : kThresholds) {
        const std::optional<std::string> value =
            setting ? setting(t.variable, t.key) : std::nullopt;
        if (value && !Number(*value, t.min, t.max, o.judge.*t.field)) {
            error = std::string(t.variable) + ": takes a number from " +
                    std::to_string(static_cast<int>(t.min)) + " to " +
                    std::to_string(static_cast<int>(t.max));
            return std::nullopt;
        }
    }
    const cli::Parsed parsed = cli::ParseOptions(PictureOptionTable(o), args, {kProgram, "", true});
    if (!parsed.error.empty()) {
        error = parsed.error;
        return std::nullopt;
    }
    if (help) *help = parsed.help;
    if (parsed.help) return o;
    for (const std::string& host : parsed.arguments) {
        if (!HostName(host)) {
            error = "not a host address: '" + host.substr(0, 40) + "'";
            return std::nullopt;
        }
    }
    o.hosts = parsed.arguments;
    if (o.hosts.empty()) {
        error = "no hosts";
        return std::nullopt;
    }
    return o;
}

int RunPicture(int argc, char** argv) {
    std::string error;
    bool help = false;
    const std::optional<PictureOptions> parsed = ParsePictureOptions(
        std::vector<std::string>(argv + 1, argv + argc),
        [](const char* variable, const char* key) { return SettingValue(variable, key); }, error,
        &help);
    if (!parsed) {
        std::fputs(cli::ErrorLine(kProgram, error).c_str(), stderr);
        return 2;
    }
    if (help) {
        std::fputs(PictureUsage().c_str(), stdout);
        return 0;
    }
    const PictureOptions& o = *parsed;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit limit{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
#endif
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    avformat_network_init();
    int status = 0;
    for (const std::string& host : o.hosts) {
        ProbeSettings settings;
        settings.url = PreviewAddress(host, o.port);
        settings.seconds = o.seconds;
        settings.openSeconds = std::min(3.0, o.seconds);
        settings.judge = o.judge;
        ProbeResult result = ProbeStream(settings);
        result.report.address = host;
        if (!o.snapshotDir.empty() && result.lastPicture) {
            const std::vector<std::uint8_t> jpeg = EncodeSnapshot(*result.lastPicture, o.width);
            std::string why;
            if (!jpeg.empty())
                result.report.snapshot = WriteSnapshot(o.snapshotDir, host, jpeg, why);
            if (!why.empty()) std::fprintf(stderr, "tavrin-picture: %s\n", why.c_str());
        }
        if (result.report.state != PictureState::kOk) status = 1;
        std::printf("%s\n", ReportLine(result.report).c_str());
        std::fflush(stdout);
    }
    avformat_network_deinit();
    return std::ferror(stdout) ? 4 : status;
}

}  // namespace tavrin::picture
