// The live preview through libvlc and the project's RTSP plugin, beside ffplay on the same
// simulated host in the same run: libvlc start-up (plugin cache or not), play to first picture,
// and glass-to-glass delay read from the wall clock the host draws into every frame
// ("HH:MM:SS.mmm", stamped when the frame is made), with the smoothness of the picture.
//
// vlc_preview_bench [--rounds N] [--seconds S] [--caching MS,MS,...]
// vlc_preview_bench --defaults [--rig] [--rounds N] [--seconds S]
//   Only the console's defaults (libvlc_new with no arguments, no media options: the plugin's
//   own buffering) beside VLC's default player (network-caching 1000 ms) and ffplay:
//   glass-to-glass delay and smoothness, then the time from a layout request to the first
//   picture showing the new layout. With --rig the same again on a rig link with 20 ms +-10 ms
//   of jitter (vde_switch + wirefilter) and 0.5 % loss (nftables), in the same run (root).

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/rig.h"
#include "bench/stats.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch.h"
#include "tests/vlcplugin/vlc_test_support.h"
#include "vlcplugin/plugin_path.h"

using namespace vlctest;
using tavrin::bench::Max;
using tavrin::bench::Median;
using tavrin::bench::Percentile;

namespace {

constexpr int kVideoW = 640;
constexpr int kVideoH = 360;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double WallMsOfDay() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
           tv.tv_usec / 1000.0;
}

std::optional<Image> ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image img;
    int max = 0;
    in >> magic >> img.width >> img.height >> max;
    in.get();
    if (magic != "P6" || max != 255 || img.width <= 0) return std::nullopt;
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), img.rgb.size());
    return in ? std::optional<Image>(img) : std::nullopt;
}

// Reads the host's clock from a picture by matching each digit cell against references drawn
// with the same overlay (font, place, background) as the host draws it.
class ClockReader {
  public:
    bool init(const std::string& dir) {
        for (int d = 0; d <= 10; ++d) {
            std::string text;
            if (d < 10) {
                const char c = char('0' + d);
                text = std::string(2, c) + ":" + std::string(2, c) + ":" + std::string(2, c) + "." +
                       std::string(3, c);
            }
            const std::string file = dir + "/ref" + std::to_string(d) + ".ppm";
            const std::string cmd =
                "gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=1 "
                "! video/x-raw,width=640,height=360,framerate=25/1 "
                "! textoverlay text=\"" +
                text +
                "\" valignment=top halignment=left "
                "font-desc=\"Sans 24\" ! videoconvert ! video/x-raw,format=RGB ! pnmenc "
                "! filesink location=" +
                file + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) return false;
            auto img = ReadPpm(file);
            if (!img) return false;
            (d < 10 ? refs_[d] : blank_) = *img;
        }
        // The text's box: where any reference differs from the picture without text.
        int x0 = kVideoW, x1 = -1, y0 = kVideoH, y1 = -1;
        for (int y = 0; y < kVideoH / 3; ++y)
            for (int x = 0; x < kVideoW / 2; ++x)
                for (const Image& r : refs_)
                    if (Diff(r, blank_, x, y) > 40) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x);
                        y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
        if (x1 < 0) return false;
        box_[0] = x0, box_[1] = y0, box_[2] = x1 - x0 + 1, box_[3] = y1 - y0 + 1;
        // Columns that change with the digit; runs of them are the digit groups (digits have
        // one advance width, so a group splits evenly).
        std::vector<std::pair<int, int>> runs;
        for (int x = x0; x <= x1; ++x) {
            bool varies = false;
            for (int d = 1; d < 10 && !varies; ++d)
                for (int y = y0; y <= y1 && !varies; ++y)
                    varies = Diff(refs_[d], refs_[0], x, y) > 40;
            if (varies && !runs.empty() && runs.back().second == x - 1)
                runs.back().second = x;
            else if (varies)
                runs.push_back({x, x});
        }
        const int groups[] = {2, 2, 2, 3};
        if (runs.size() == 9) {
            for (auto& r : runs) cells_.push_back(r);
        } else if (runs.size() == 4) {
            for (int g = 0; g < 4; ++g) {
                const double w = double(runs[g].second - runs[g].first + 1) / groups[g];
                for (int i = 0; i < groups[g]; ++i)
                    cells_.push_back(
                        {runs[g].first + int(i * w), runs[g].first + int((i + 1) * w) - 1});
            }
        } else {
            std::fprintf(stderr, "clock reader: %zu digit groups, expected 4 or 9\n", runs.size());
            return false;
        }
        return true;
    }

    // The clock's region in picture coordinates, to grab only that.
    int x() const { return box_[0]; }
    int y() const { return box_[1]; }
    int w() const { return box_[2]; }
    int h() const { return box_[3]; }

    // Milliseconds of the day shown, read from a grab of the clock region (w() x h()).
    std::optional<double> read(const Image& region) const {
        int digits[9] = {};
        for (size_t c = 0; c < cells_.size(); ++c) {
            double best = 1e18, second = 1e18;
            int bestDigit = -1;
            for (int d = 0; d < 10; ++d) {
                double ssd = 0;
                for (int y = 0; y < h(); ++y)
                    for (int x = cells_[c].first; x <= cells_[c].second; ++x) {
                        const double a = Luma(region, x - box_[0], y);
                        const double b = Luma(refs_[d], x, y + box_[1]);
                        ssd += (a - b) * (a - b);
                    }
                if (ssd < best)
                    second = best, best = ssd, bestDigit = d;
                else if (ssd < second)
                    second = ssd;
            }
            if (best > 0.7 * second)  // not clearly one digit
                return std::nullopt;
            digits[c] = bestDigit;
        }
        const int hh = digits[0] * 10 + digits[1], mm = digits[2] * 10 + digits[3];
        const int ss = digits[4] * 10 + digits[5];
        const int ms = digits[6] * 100 + digits[7] * 10 + digits[8];
        if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
        return ((hh * 60.0 + mm) * 60.0 + ss) * 1000.0 + ms;
    }

  private:
    static int Diff(const Image& a, const Image& b, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
        return std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
               std::abs(a.rgb[i + 2] - b.rgb[i + 2]);
    }
    static double Luma(const Image& img, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * img.width + x) * 3;
        return 0.299 * img.rgb[i] + 0.587 * img.rgb[i + 1] + 0.114 * img.rgb[i + 2];
    }
    Image refs_[10];
    Image blank_;
    int box_[4] = {};
    std::vector<std::pair<int, int>> cells_;
};

struct DelayFigures {
    int samples = 0;
    int unreadable = 0;
    double median = 0, p90 = 0, min = 0, max = 0;
    double fps = 0;           // distinct pictures shown per second
    double longestShown = 0;  // longest time one picture stayed on screen (wall clock)
    int frozenRuns = 0;       // pictures that stayed 200 ms or more
    int skippedRuns = 0;      // steps of more than 60 ms in the host's clock (frames not shown)
};

// Photographs the clock region for `seconds` and compares it with the wall clock.
DelayFigures MeasureDelay(const ScreenReader& screen, const ClockReader& clock, int ox, int oy,
                          int seconds) {
    DelayFigures f;
    std::vector<double> delays;
    std::vector<double> shown;    // distinct clock values in order
    std::vector<double> shownAt;  // when each first appeared (steady clock)
    const double start = NowMs();
    const double end = start + seconds * 1000.0;
    while (NowMs() < end) {
        const double before = WallMsOfDay();
        const Image region = screen.grab(ox + clock.x(), oy + clock.y(), clock.w(), clock.h());
        const double after = WallMsOfDay();
        ++f.samples;
        const auto value = clock.read(region);
        if (!value) {
            ++f.unreadable;
        } else {
            double d = (before + after) / 2 - *value;
            if (d < -43200000) d += 86400000;  // midnight
            delays.push_back(d);
            if (shown.empty() || *value != shown.back()) {
                shown.push_back(*value);
                shownAt.push_back(NowMs());
            }
        }
        Sleep(5);
    }
    if (delays.empty()) return f;
    f.median = Median(delays);
    f.p90 = Percentile(delays, 0.9);
    f.min = *std::min_element(delays.begin(), delays.end());
    f.max = *std::max_element(delays.begin(), delays.end());
    f.fps = shown.size() * 1000.0 / (end - start);
    shownAt.push_back(end);
    for (size_t i = 0; i + 1 < shownAt.size(); ++i) {
        const double stayed = shownAt[i + 1] - (i == 0 ? std::max(start, shownAt[0]) : shownAt[i]);
        f.longestShown = std::max(f.longestShown, stayed);
        if (stayed >= 200) ++f.frozenRuns;
    }
    for (size_t i = 1; i < shown.size(); ++i)
        if (shown[i] - shown[i - 1] > 60) ++f.skippedRuns;
    return f;
}

void PrintDelay(const char* who, const DelayFigures& f) {
    std::printf(
        "  %-44s delay median %4.0f ms  p90 %4.0f  min %4.0f  max %4.0f | %4.1f fps, "
        "longest picture %4.0f ms, frozen %d, skipped %d | %d shots, %d unreadable\n",
        who, f.median, f.p90, f.min, f.max, f.fps, f.longestShown, f.frozenRuns, f.skippedRuns,
        f.samples, f.unreadable);
}

// The time until the screen region shows a picture (ms after `start`), or -1.
double WaitForPicture(const ScreenReader& screen, int x, int y, int w, int h, double start,
                      int timeoutMs) {
    while (NowMs() - start < timeoutMs) {
        if (screen.grab(x, y, w, h).looksLikePicture()) return NowMs() - start;
        Sleep(2);
    }
    return -1;
}

// Where a picture of the video's size sits on the screen (ffplay places its window itself).
bool FindPicture(const ScreenReader& screen, int* ox, int* oy) {
    const Image all = screen.grab(0, 0, screen.width(), screen.height());
    int x0 = all.width, y0 = all.height;
    for (int y = 0; y < all.height; ++y)
        for (int x = 0; x < all.width; ++x) {
            const uint8_t* p = &all.rgb[(static_cast<size_t>(y) * all.width + x) * 3];
            if (p[0] + p[1] + p[2] > 60) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
            }
        }
    *ox = x0;
    *oy = y0;
    return x0 < all.width;
}

struct Vlc {
    libvlc_instance_t* instance = nullptr;
    libvlc_media_player_t* player = nullptr;
    ~Vlc() { stop(); }
    // Per-media options, so one instance serves every case (as in the console, one per run).
    void play(const std::string& url, unsigned long window, int cachingMs, bool tcp,
              const std::string& extraOption = {}) {
        libvlc_media_t* media = libvlc_media_new_location(instance, url.c_str());
        if (!extraOption.empty()) libvlc_media_add_option(media, extraOption.c_str());
        if (cachingMs >= 0)  // else the console's way: no option at all
            libvlc_media_add_option(media,
                                    (":network-caching=" + std::to_string(cachingMs)).c_str());
        if (tcp) libvlc_media_add_option(media, ":rtsp-tcp");
        player = libvlc_media_player_new_from_media(media);
        libvlc_media_release(media);
        libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(window));
        libvlc_media_player_play(player);
    }
    void stop() {
        if (player) {
            libvlc_media_player_stop(player);
            libvlc_media_player_release(player);
            player = nullptr;
        }
    }
};

libvlc_instance_t* NewVlc(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    libvlc_instance_t* vlc = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (!vlc) {
        std::fprintf(stderr, "libvlc_new failed: %s\n", libvlc_errmsg() ? libvlc_errmsg() : "?");
        std::exit(1);
    }
    return vlc;
}

double TimeLibvlcNew(const std::vector<std::string>& args) {
    const double start = NowMs();
    libvlc_instance_t* vlc = NewVlc(args);
    const double took = NowMs() - start;
    if (vlc) libvlc_release(vlc);
    return took;
}

std::vector<std::string> FfplayArgs(const std::string& url, bool tcp, bool lowDelay) {
    std::vector<std::string> argv = {"ffplay", "-hide_banner",    "-loglevel",        "error",
                                     "-an",    "-rtsp_transport", tcp ? "tcp" : "udp"};
    if (lowDelay)
        for (const char* a : {"-fflags", "nobuffer", "-flags", "low_delay", "-framedrop"})
            argv.push_back(a);
    argv.push_back(url);
    return argv;
}

// The request a layout button sends, straight to the host (the console's own HTTP client
// takes about as long on loopback); returns once the host has answered.
bool RequestLayout(const std::string& host, int port, int mode) {
    const tavrin::UniqueFd fd = tavrin::test::ConnectTcp(host, port, 3000);
    bool ok = fd.valid();
    const std::string request = tavrin::bench::LayoutHttpRequest(host, mode);
    ok = ok && send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) > 0;
    std::string reply;
    char buf[512];
    for (ssize_t n; ok && (n = recv(fd.get(), buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
    return reply.find("OK display_mode") != std::string::npos;
}

// Mean luma of the layout marker the host draws (40x40 at 8,312 of the 640x360 picture).
double MarkerLuma(const ScreenReader& screen, int ox, int oy) {
    return screen.grab(ox + 18, oy + 322, 20, 20).meanLuma();
}

// From a layout request to the first picture on screen that shows it, per round (ms).
std::vector<double> LayoutDelays(const ScreenReader& screen, int ox, int oy,
                                 const std::string& host, int port, int rounds) {
    std::vector<double> delays;
    int mode = 0;
    for (int r = 0; r < rounds; ++r) {
        const double before = MarkerLuma(screen, ox, oy);
        mode = mode == 2 ? 0 : 2;  // 四画面 and 单画面 in turn: markers 60 apart
        const double start = NowMs();
        if (!RequestLayout(host, port, mode)) continue;
        while (NowMs() - start < 5000) {
            if (std::abs(MarkerLuma(screen, ox, oy) - before) > 30) {
                delays.push_back(NowMs() - start);
                break;
            }
            Sleep(1);
        }
        Sleep(800);
    }
    RequestLayout(host, port, 0);
    Sleep(800);
    return delays;
}

struct Target {
    std::string url;
    std::string httpHost;
    int httpPort = 80;
};

// The console's defaults beside VLC's default player and ffplay, on one target.
void CompareDefaults(const char* link, const Target& t, libvlc_instance_t* instance,
                     VideoWindow& window, const ScreenReader& vlcScreen,
                     const ScreenReader& ffScreen, const ClockReader& clock,
                     const std::vector<std::string>& ffEnv, const std::string& dir, int rounds,
                     int seconds) {
    std::printf("\n%s: %s\n", link, t.url.c_str());
    std::printf(" glass-to-glass over %d s (one frame is 40 ms):\n", seconds);
    struct Case {
        const char* who;
        int caching;  // -1: no option (the console)
    };
    std::vector<std::pair<std::string, std::vector<double>>> layouts;
    for (const Case c : {Case{"console defaults (plugin buffering)", -1},
                         Case{"VLC default player (network-caching 1000)", 1000}}) {
        Vlc vlc{instance};
        window.clear();
        vlc.play(t.url, window.id(), c.caching, false);
        if (WaitForPicture(vlcScreen, 0, 0, kVideoW, kVideoH, NowMs(), 15000) < 0) {
            std::printf("  %s: no picture\n", c.who);
            continue;
        }
        Sleep(1500);
        PrintDelay(c.who, MeasureDelay(vlcScreen, clock, 0, 0, seconds));
        layouts.push_back({c.who, LayoutDelays(vlcScreen, 0, 0, t.httpHost, t.httpPort, rounds)});
    }
    for (const bool lowDelay : {false, true}) {
        Child ff(FfplayArgs(t.url, false, lowDelay), dir + "/ffplay.out", ffEnv);
        int ox = 0, oy = 0;
        if (WaitForPicture(ffScreen, 0, 0, ffScreen.width(), ffScreen.height(), NowMs(), 15000) <
                0 ||
            (Sleep(1500), !FindPicture(ffScreen, &ox, &oy))) {
            std::printf("  ffplay shows no picture\n");
            continue;
        }
        const char* who = lowDelay ? "ffplay -fflags nobuffer -flags low_delay" : "ffplay default";
        PrintDelay(who, MeasureDelay(ffScreen, clock, ox, oy, seconds));
        layouts.push_back({who, LayoutDelays(ffScreen, ox, oy, t.httpHost, t.httpPort, rounds)});
    }
    std::printf(
        " layout request to the first picture showing it (%d rounds; goal <= 500 ms at "
        "the console's defaults):\n",
        rounds);
    for (const auto& [who, d] : layouts)
        std::printf("  %-44s median %4.0f ms  max %4.0f ms  (%zu of %d seen)\n", who.c_str(),
                    Median(d), Max(d), d.size(), rounds);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int seconds = 5;
    std::vector<int> cachings = {1000, 300, 200, 100};
    bool defaults = false, rig = false;
    std::string rigHost;  // inside the rig: the host to play from
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--defaults") defaults = true;
        if (opt == "--rig") rig = true;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--defaults" || opt == "--rig") {
            --i;
            continue;
        }
        if (opt == "--rig-host")
            rigHost = argv[i + 1];
        else if (opt == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--caching") {
            cachings.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');)
                cachings.push_back(std::atoi(item.c_str()));
        }
    }
    signal(SIGPIPE, SIG_IGN);
    XInitThreads();
    Xvfb vlcDisplay, ffDisplay;
    if (!vlcDisplay.ok() || !ffDisplay.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", vlcDisplay.name().c_str(), 1);  // libvlc's video output opens $DISPLAY
    const tavrin::test::ScratchDir scratch("vlcbench");
    const std::string dir = scratch.str();
    AddPluginDirToVlcPath(std::filesystem::read_symlink("/proc/self/exe").string());
    const char* hostsimEnv = std::getenv("TAVRIN_HOSTSIM");
    std::unique_ptr<HostSim> ownHost;
    if (rigHost.empty())
        ownHost = std::make_unique<HostSim>(
            hostsimEnv && *hostsimEnv ? hostsimEnv : TAVRIN_HOSTSIM_BINARY, dir);
    ClockReader clock;
    if ((ownHost && !ownHost->ok()) || !clock.init(dir)) {
        std::fprintf(stderr, "simulated host or clock references not ready\n");
        return 1;
    }
    const Target target =
        ownHost
            ? Target{ownHost->rtspUrl(), "127.0.0.1", ownHost->httpPort()}
            : Target{"rtsp://" + rigHost + ":8557/PSIA/Streaming/channels/2?videoCodecType=H.264",
                     rigHost, 80};
    const std::string url = target.url;
    VideoWindow window(vlcDisplay.name(), kVideoW, kVideoH);
    ScreenReader vlcScreen(vlcDisplay.name()), ffScreen(ffDisplay.name());
    const std::vector<std::string> ffEnv = {"DISPLAY=" + ffDisplay.name(), "SDL_AUDIODRIVER=dummy"};
    if (defaults) {
        // The console's instance: libvlc_new with no arguments.
        libvlc_instance_t* consoleInstance = NewVlc({});
        CompareDefaults(rigHost.empty() ? "loopback" : "rig link 20+-10 ms, 0.5 % loss", target,
                        consoleInstance, window, vlcScreen, ffScreen, clock, ffEnv, dir, rounds,
                        seconds);
        libvlc_release(consoleInstance);
        if (rig && rigHost.empty()) {
            // The same on a jittery, lossy link: this program again, inside a rig.
            std::fflush(stdout);
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            const std::string command =
                std::string(TAVRIN_LANRIG) + " --build " + TAVRIN_BUILD_DIR +
                " --hosts 1 --jitter 1 20+10 --loss 1 0.5 -- " + self +
                " --defaults --rig-host 10.77.1.1 --rounds " + std::to_string(rounds) +
                " --seconds " + std::to_string(seconds);
            return std::system(command.c_str()) == 0 ? 0 : 1;
        }
        return 0;
    }
    std::printf("stream %s, %d rounds, VLC_PLUGIN_PATH=%s\n\n", url.c_str(), rounds,
                std::getenv("VLC_PLUGIN_PATH") ? std::getenv("VLC_PLUGIN_PATH") : "");

    // libvlc start-up: Debian's own cache of its plugins, and a plain scan.
    {
        std::vector<double> cached, scanned;
        TimeLibvlcNew({});  // warm the file cache
        for (int i = 0; i < rounds; ++i) {
            cached.push_back(TimeLibvlcNew({}));
            scanned.push_back(TimeLibvlcNew({"--no-plugins-cache"}));
        }
        std::printf(
            "libvlc_new: %.0f ms with the plugin caches, %.0f ms scanning every plugin "
            "(median of %d)\n\n",
            Median(cached), Median(scanned), rounds);
    }

    libvlc_instance_t* instance = NewVlc({"--no-audio"});

    // Play to first picture.
    std::printf(
        "play to first picture (median of %d; VLC: from play, instance made before; "
        "ffplay: from process start)\n",
        rounds);
    for (const bool tcp : {true, false}) {
        for (const int caching : {1000, 200}) {
            std::vector<double> vlcTimes;
            Vlc vlc{instance};
            for (int r = 0; r < rounds; ++r) {
                const double start = NowMs();
                vlc.play(url, window.id(), caching, tcp);
                vlcTimes.push_back(WaitForPicture(vlcScreen, 0, 0, kVideoW, kVideoH, start, 10000));
                vlc.stop();
                window.clear();
                Sleep(300);
            }
            std::printf("  %s VLC, network-caching %4d ms:   %4.0f ms\n", tcp ? "TCP" : "UDP",
                        caching, Median(vlcTimes));
        }
        for (const bool lowDelay : {false, true}) {
            std::vector<double> ffTimes;
            for (int r = 0; r < rounds; ++r) {
                const double start = NowMs();
                Child ff(FfplayArgs(url, tcp, lowDelay), dir + "/ffplay.out", ffEnv);
                ffTimes.push_back(WaitForPicture(ffScreen, 0, 0, ffScreen.width(),
                                                 ffScreen.height(), start, 10000));
                ff.stop();
                Sleep(300);
            }
            std::printf(
                "  %s ffplay%s:     %4.0f ms\n", tcp ? "TCP" : "UDP",
                lowDelay ? " -fflags nobuffer -flags low_delay" : "                        ",
                Median(ffTimes));
        }
    }

    // Glass-to-glass delay and smoothness.
    std::printf(
        "\nglass-to-glass delay over %d s (clock in the picture against the wall clock "
        "at the screenshot; one frame is 40 ms)\n",
        seconds);
    for (const bool tcp : {true, false}) {
        // Each caching as the plugin plays it, then the smallest one with the decoder's frame
        // threading left on (what the plugin switches off below 1000 ms).
        const std::string frameThreads =
            ":avcodec-threads=" + std::to_string(std::thread::hardware_concurrency() + 1);
        std::vector<std::pair<int, std::string>> cases;
        for (const int caching : cachings) cases.push_back({caching, ""});
        cases.push_back({*std::min_element(cachings.begin(), cachings.end()), frameThreads});
        for (const auto& [caching, extra] : cases) {
            Vlc vlc{instance};
            window.clear();
            vlc.play(url, window.id(), caching, tcp, extra);
            if (WaitForPicture(vlcScreen, 0, 0, kVideoW, kVideoH, NowMs(), 10000) < 0) {
                std::printf("  no picture with network-caching %d %s\n", caching, extra.c_str());
                continue;
            }
            Sleep(1500);  // past the start
            char who[96];
            std::snprintf(who, sizeof who, "%s VLC network-caching %d ms%s", tcp ? "TCP" : "UDP",
                          caching, extra.empty() ? "" : " frame-threaded");
            PrintDelay(who, MeasureDelay(vlcScreen, clock, 0, 0, seconds));
        }
        for (const bool lowDelay : {false, true}) {
            Child ff(FfplayArgs(url, tcp, lowDelay), dir + "/ffplay.out", ffEnv);
            int ox = 0, oy = 0;
            if (WaitForPicture(ffScreen, 0, 0, ffScreen.width(), ffScreen.height(), NowMs(),
                               10000) < 0 ||
                (Sleep(1500), !FindPicture(ffScreen, &ox, &oy))) {
                std::printf("  ffplay shows no picture\n");
                continue;
            }
            char who[64];
            std::snprintf(who, sizeof who, "%s ffplay%s", tcp ? "TCP" : "UDP",
                          lowDelay ? " nobuffer low_delay" : "");
            PrintDelay(who, MeasureDelay(ffScreen, clock, ox, oy, seconds));
        }
    }
    libvlc_release(instance);
    return 0;
}
