// A plain libvlc client, as the console uses libvlc, playing the simulated host's RTSP preview
// through the project's plugin into an X window under a private Xvfb.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/scripted_rtsp_host.h"
#include "tests/vlcplugin/vlc_test_support.h"
#include "vlcplugin/plugin_path.h"

using namespace vlctest;
using tavrin::test::ScriptedRtspHost;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

std::string g_exe;

std::string HostSimBinary() {
    const char* env = std::getenv("TAVRIN_HOSTSIM");
    return env && *env ? env : TAVRIN_HOSTSIM_BINARY;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The messages libvlc logs, kept to see which module played the stream.
class LogCapture {
  public:
    static void Callback(void* data, int, const libvlc_log_t* ctx, const char* fmt, va_list args) {
        auto* self = static_cast<LogCapture*>(data);
        const char* module = nullptr;
        const char* file = nullptr;
        unsigned line = 0;
        libvlc_log_get_context(ctx, &module, &file, &line);
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, args);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(std::string(module ? module : "?") + ": " + text);
        if (std::getenv("TAVRIN_TEST_VLC_LOG"))  // to see what VLC did
            std::fprintf(stderr, "vlc %s\n", self->lines_.back().c_str());
    }
    bool contains(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines_)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class VlcClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // libvlc's Xlib video outputs need it before the first Xlib call of the process.
        XInitThreads();
        ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_.name().c_str(), 1);
        window_ = std::make_unique<VideoWindow>(xvfb_.name(), kWidth, kHeight);
        ASSERT_TRUE(window_->ok());
        AddPluginDirToVlcPath(g_exe);
    }

    void TearDown() override {
        player_.reset();
        if (vlc_) libvlc_release(vlc_);
    }

    void NewInstance(std::vector<const char*> args) {
        vlc_ = libvlc_new(static_cast<int>(args.size()), args.data());
        ASSERT_NE(vlc_, nullptr);
        libvlc_log_set(vlc_, &LogCapture::Callback, &log_);
    }

    struct Player {
        libvlc_media_player_t* mp = nullptr;
        ~Player() {
            if (mp) {
                libvlc_media_player_stop(mp);
                libvlc_media_player_release(mp);
            }
        }
    };

    // The console's call order: media, player, release media, window, play.
    void PlayInto(Player& player, const std::string& url) {
        libvlc_media_t* media = libvlc_media_new_location(vlc_, url.c_str());
        ASSERT_NE(media, nullptr);
        player.mp = libvlc_media_player_new_from_media(media);
        libvlc_media_release(media);
        ASSERT_NE(player.mp, nullptr);
        libvlc_media_player_set_xwindow(player.mp, static_cast<uint32_t>(window_->id()));
        ASSERT_EQ(libvlc_media_player_play(player.mp), 0);
    }
    void Play(const std::string& url) {
        player_ = std::make_unique<Player>();
        PlayInto(*player_, url);
    }

    // Milliseconds the stop took.
    double Stop() {
        const double start = NowMs();
        libvlc_media_player_stop(player_->mp);
        const double took = NowMs() - start;
        libvlc_media_player_release(player_->mp);
        player_->mp = nullptr;
        return took;
    }

    bool WaitForVideoSize(int timeoutMs, unsigned* w, unsigned* h) {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (libvlc_video_get_size(player_->mp, 0, w, h) == 0 && *w > 0 && *h > 0) return true;
            Sleep(20);
        }
        return false;
    }

    bool WaitForPicture(int timeoutMs, Image* shot) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            *shot = window_->grab();
            if (shot->looksLikePicture()) return true;
            Sleep(50);
        }
        return false;
    }

    bool WaitForEnd(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            const libvlc_state_t s = libvlc_media_player_get_state(player_->mp);
            if (s == libvlc_Ended || s == libvlc_Error) return true;
            Sleep(20);
        }
        return false;
    }

    void KeepScreenshot(const Image& shot, const std::string& name) {
        std::filesystem::create_directories(TAVRIN_ARTIFACTS_DIR);
        const std::string path = std::string(TAVRIN_ARTIFACTS_DIR) + "/" + name + ".png";
        EXPECT_TRUE(shot.savePng(path)) << path;
    }

    Xvfb xvfb_;
    std::unique_ptr<VideoWindow> window_;
    tavrin::test::ScratchDir scratch_{"vlcclient"};
    const std::string dir_ = scratch_.str();
    libvlc_instance_t* vlc_ = nullptr;
    LogCapture log_;
    std::unique_ptr<Player> player_;
};

struct TransportCase {
    const char* name;
    bool tcp;
};
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class TransportTest : public VlcClientTest, public ::testing::WithParamInterface<TransportCase> {
  protected:
    void StartPlaying(std::vector<const char*> args = {}) {
        if (GetParam().tcp) args.push_back("--rtsp-tcp");
        NewInstance(args);
        host_ = std::make_unique<HostSim>(HostSimBinary(), dir_);
        ASSERT_TRUE(host_->ok()) << "tavrin-hostsim did not start: " << HostSimBinary();
        Play(host_->rtspUrl());
    }
    std::unique_ptr<HostSim> host_;
};

TEST_P(TransportTest, PictureArrivesInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    unsigned w = 0, h = 0;
    ASSERT_TRUE(WaitForVideoSize(8000, &w, &h)) << "no video within 8 s";
    std::printf("video size %ux%u\n", w, h);
    Image shot;
    const bool picture = WaitForPicture(5000, &shot);
    KeepScreenshot(shot, std::string("vlcplugin-picture-") + GetParam().name);
    EXPECT_TRUE(picture) << "window stays black or uniform: mean " << shot.meanLuma() << " stddev "
                         << shot.lumaStdDev();
    EXPECT_TRUE(log_.contains("tavrin_rtsp: RTSP session open")) << "another module played it";
    // The transport really used: RTP over UDP needs sockets of its own.
    if (GetParam().tcp)
        EXPECT_EQ(OwnUdpSockets(), 0);
    else
        EXPECT_GE(OwnUdpSockets(), 2);
    EXPECT_LT(Stop(), 1000.0);
}

// 停止 ends the session properly: the close gets its TEARDOWN out although the stop interrupts
// every read. A relay in front of the host notes the requests.
TEST_P(TransportTest, StopSendsTeardown) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    libvlc_media_player_stop(player_->mp);
    TcpRelay relay("127.0.0.1", 0, host_->rtspPort());
    ASSERT_TRUE(relay.ok());
    relay.start();
    Play("rtsp://127.0.0.1:" + std::to_string(relay.port()) +
         "/PSIA/Streaming/channels/2?videoCodecType=H.264");
    unsigned w = 0, h = 0;
    ASSERT_TRUE(WaitForVideoSize(8000, &w, &h));
    EXPECT_LT(Stop(), 1000.0);
    auto sawTeardown = [&relay] {
        for (const std::string& r : relay.requests())
            if (r.rfind("TEARDOWN ", 0) == 0) return true;
        return false;
    };
    for (int waited = 0; waited < 1000 && !sawTeardown(); waited += 20) Sleep(20);
    EXPECT_TRUE(sawTeardown());
    const std::vector<std::string> requests = relay.requests();
    const std::string wanted = GetParam().tcp ? "Transport: RTP/AVP/TCP" : "Transport: RTP/AVP/UDP";
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [&](const std::string& r) { return r.rfind(wanted, 0) == 0; }))
        << "not asked for " << wanted;
}

// A host that freezes (SIGSTOP keeps its connections open, sends nothing) or goes away: the
// plugin's watchdog or the closed connection ends the media; nothing hangs.
TEST_P(TransportTest, FrozenOrVanishedHostEndsTheMedia) {
    for (const int sig : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(sig == SIGSTOP ? "frozen host" : "vanished host");
        ASSERT_NO_FATAL_FAILURE(StartPlaying({"--tavrin-rtsp-timeout=1500"}));
        unsigned w = 0, h = 0;
        ASSERT_TRUE(WaitForVideoSize(8000, &w, &h));
        host_->signal(sig);
        EXPECT_TRUE(WaitForEnd(6000)) << "media still playing";
        EXPECT_LT(Stop(), 1000.0);
        host_.reset();
        player_.reset();
        libvlc_release(vlc_);
        vlc_ = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Rtsp, TransportTest,
                         ::testing::Values(TransportCase{"tcp", true}, TransportCase{"udp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThreadsCase {
    const char* name;
    std::vector<const char*> args;
    const char* decoderSays;
};
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

class DecoderThreadsTest : public VlcClientTest,
                           public ::testing::WithParamInterface<ThreadsCase> {};

// With little buffering the plugin switches the decoder's frame threading off for its input
// (the picture would freeze otherwise); a setting of the user's own is kept.
TEST_P(DecoderThreadsTest, FollowBuffering) {
    std::vector<const char*> args = GetParam().args;
    args.push_back("--rtsp-tcp");
    NewInstance(args);
    HostSim host(HostSimBinary(), dir_);
    ASSERT_TRUE(host.ok());
    Play(host.rtspUrl());
    unsigned w = 0, h = 0;
    ASSERT_TRUE(WaitForVideoSize(8000, &w, &h));
    EXPECT_TRUE(log_.contains(GetParam().decoderSays)) << "wanted: " << GetParam().decoderSays;
    EXPECT_LT(Stop(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsp, DecoderThreadsTest,
    ::testing::Values(ThreadsCase{"LowBuffering",
                                  {"--network-caching=200"},
                                  "avcodec: allowing 1 thread(s) for decoding"},
                      ThreadsCase{"UserChoiceKept",
                                  {"--network-caching=200", "--avcodec-threads=3"},
                                  "avcodec: allowing 3 thread(s) for decoding"}),
    [](const auto& info) { return std::string(info.param.name); });

// Accepts connections and never says a word; or, trickling, sends a byte now and then that
// never completes an RTSP reply line, so the socket is never idle long enough for a time-out.
class MuteHost {
  public:
    explicit MuteHost(int trickleEveryMs = 0) {
        if (trickleEveryMs > 0)
            trickler_ = std::thread([this, trickleEveryMs] { Trickle(trickleEveryMs); });
    }
    ~MuteHost() {
        stop_ = true;
        if (trickler_.joinable()) trickler_.join();
    }
    std::string url() const {
        return "rtsp://127.0.0.1:" + std::to_string(listener_.port()) +
               "/PSIA/Streaming/channels/2?videoCodecType=H.264";
    }
    int port() const { return listener_.port(); }

  private:
    void Trickle(int everyMs) {
        std::vector<int> clients;
        for (int i = 0; i < 20000 / everyMs && !stop_; ++i) {  // at most 20 s
            pollfd p{listener_.fd(), POLLIN, 0};
            if (poll(&p, 1, everyMs) > 0)
                clients.push_back(accept(listener_.fd(), nullptr, nullptr));
            for (int c : clients)
                if (c >= 0) send(c, "R", 1, MSG_NOSIGNAL);
        }
        for (int c : clients)
            if (c >= 0) close(c);
    }
    tavrin::test::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread trickler_;
};

TEST_F(VlcClientTest, SilentHostStaysBlackAndStopReturnsPromptly) {
    MuteHost host;
    ASSERT_GT(host.port(), 0);
    NewInstance({});
    Play(host.url());
    Sleep(1500);
    unsigned w = 0, h = 0;
    EXPECT_NE(libvlc_video_get_size(player_->mp, 0, &w, &h), 0) << "a video from nowhere";
    const Image shot = window_->grab();
    EXPECT_LT(shot.meanLuma(), 2.0);
    EXPECT_LT(Stop(), 1000.0) << "stop waited for the silent host";
}

struct MuteCase {
    const char* name;
    int trickleEveryMs;
    const char* endedBy;  // what the plugin logs
};
void PrintTo(const MuteCase& c, std::ostream* os) { *os << c.name; }

class MuteHostTest : public VlcClientTest, public ::testing::WithParamInterface<MuteCase> {};

// A silent host is ended by the socket time-out, a trickling one by the plugin's own watchdog.
TEST_P(MuteHostTest, MediaEndsAfterTheStallTimeOut) {
    MuteHost host(GetParam().trickleEveryMs);
    NewInstance({"--tavrin-rtsp-timeout=1000"});
    Play(host.url());
    EXPECT_TRUE(WaitForEnd(5000));
    EXPECT_TRUE(log_.contains(GetParam().endedBy));
    EXPECT_LT(Stop(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Rtsp, MuteHostTest,
                         ::testing::Values(MuteCase{"Silent", 0, "tavrin_rtsp: cannot open"},
                                           MuteCase{"Trickling", 100, "no answer"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StreamTypeCase {
    const char* name;
    const char* media;  // the SDP's media lines
};
void PrintTo(const StreamTypeCase& c, std::ostream* os) { *os << c.name; }

class StreamTypeTest : public VlcClientTest,
                       public ::testing::WithParamInterface<StreamTypeCase> {};

// Only H.264 and H.265 video go to VLC: a session of anything else ends without a picture.
TEST_P(StreamTypeTest, OtherThanHostVideoIsRefused) {
    const std::string sdp = std::string(
                                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nc=IN IP4 "
                                "127.0.0.1\r\nt=0 0\r\n") +
                            GetParam().media;
    ScriptedRtspHost host(sdp, "");
    NewInstance({"--rtsp-tcp"});
    Play(host.url());
    EXPECT_TRUE(WaitForEnd(5000));
    EXPECT_TRUE(log_.contains("offers no H.264 or H.265 video"));
    unsigned w = 0, h = 0;
    EXPECT_NE(libvlc_video_get_size(player_->mp, 0, &w, &h), 0);
    EXPECT_LT(Stop(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsp, StreamTypeTest,
    ::testing::Values(StreamTypeCase{"Mjpeg", "m=video 0 RTP/AVP 26\r\na=control:trackID=0\r\n"},
                      StreamTypeCase{"Mpeg4",
                                     "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
                                     "a=fmtp:96 config=000001B0\r\na=control:trackID=0\r\n"},
                      StreamTypeCase{"AudioOnly",
                                     "m=audio 0 RTP/AVP 0\r\na=control:trackID=0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RedirectCase {
    const char* name;
    const char* relayAddress;  // where the redirect points (a relay to the real host)
};
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class RedirectTest : public VlcClientTest, public ::testing::WithParamInterface<RedirectCase> {};

// A redirect to another host or port is refused before any request goes there.
TEST_P(RedirectTest, ToAnotherPlaceIsRefused) {
    HostSim real(HostSimBinary(), dir_);
    ASSERT_TRUE(real.ok());
    TcpRelay elsewhere(GetParam().relayAddress, 0, real.rtspPort());
    ASSERT_TRUE(elsewhere.ok());
    elsewhere.start();
    ScriptedRtspHost host("", std::string("rtsp://") + GetParam().relayAddress + ":" +
                                  std::to_string(elsewhere.port()) +
                                  "/PSIA/Streaming/channels/2?videoCodecType=H.264");
    NewInstance({"--rtsp-tcp"});
    Play(host.url());
    EXPECT_TRUE(WaitForEnd(5000));
    EXPECT_TRUE(log_.contains("redirect refused"));
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front();
    EXPECT_LT(Stop(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Rtsp, RedirectTest,
                         ::testing::Values(RedirectCase{"OtherPort", "127.0.0.1"},
                                           RedirectCase{"OtherHost", "127.0.0.3"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BufferingCase {
    const char* name;
    std::vector<const char*> args;  // libvlc_new's
    const char* vlcrc;              // the user's vlcrc, or nullptr
    const char* mediaOption;        // or nullptr
    const char* pluginSays;
};
void PrintTo(const BufferingCase& c, std::ostream* os) { *os << c.name; }

class BufferingTest : public VlcClientTest, public ::testing::WithParamInterface<BufferingCase> {};

// The plugin's own buffering applies unless network-caching was chosen.
TEST_P(BufferingTest, PluginDefaultUnlessChosen) {
    const BufferingCase& c = GetParam();
    {
        // VLC's configuration of this case only, for the instance's start.
        const tavrin::test::ScopedEnv config("XDG_CONFIG_HOME", dir_);
        if (c.vlcrc) {
            std::filesystem::create_directories(dir_ + "/vlc");
            std::FILE* f = std::fopen((dir_ + "/vlc/vlcrc").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.vlcrc, f);
            std::fclose(f);
        }
        NewInstance(c.args);
    }
    HostSim host(HostSimBinary(), dir_);
    ASSERT_TRUE(host.ok());
    libvlc_media_t* media = libvlc_media_new_location(vlc_, host.rtspUrl().c_str());
    if (c.mediaOption) libvlc_media_add_option(media, c.mediaOption);
    player_ = std::make_unique<Player>();
    player_->mp = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_media_player_set_xwindow(player_->mp, static_cast<uint32_t>(window_->id()));
    libvlc_media_player_play(player_->mp);
    unsigned w = 0, h = 0;
    ASSERT_TRUE(WaitForVideoSize(8000, &w, &h));
    EXPECT_TRUE(log_.contains(c.pluginSays)) << "wanted: " << c.pluginSays;
    EXPECT_TRUE(log_.contains("single-threaded decoding"));
}

INSTANTIATE_TEST_SUITE_P(
    Rtsp, BufferingTest,
    ::testing::Values(
        BufferingCase{"Default", {}, nullptr, nullptr, "buffering 200 ms (tavrin-rtsp-caching)"},
        BufferingCase{"OwnOption",
                      {"--tavrin-rtsp-caching=120"},
                      nullptr,
                      nullptr,
                      "buffering 120 ms (tavrin-rtsp-caching)"},
        BufferingCase{"CommandLine",
                      {"--network-caching=500"},
                      nullptr,
                      nullptr,
                      "buffering 500 ms (network-caching)"},
        BufferingCase{"MediaOption",
                      {},
                      nullptr,
                      ":network-caching=700",
                      "buffering 700 ms (network-caching)"},
        BufferingCase{"UserVlcrc",
                      {"--no-ignore-config"},
                      "[core]\nnetwork-caching=600\n",
                      nullptr,
                      "buffering 600 ms (network-caching)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VlcClientTest, RefusingHostEndsTheMedia) {
    NewInstance({});
    Play("rtsp://127.0.0.1:" + std::to_string(tavrin::test::FreeLoopbackPort()) +
         "/PSIA/Streaming/channels/2?videoCodecType=H.264");
    EXPECT_TRUE(WaitForEnd(5000));
    EXPECT_LT(Stop(), 1000.0);
}

struct KeyFramesCase {
    const char* name;
    std::vector<const char*> args;  // instance arguments
    const char* mediaOption;        // or nullptr
    bool keyFramesOnly;
};
void PrintTo(const KeyFramesCase& c, std::ostream* os) { *os << c.name; }

class KeyFramesTest : public VlcClientTest, public ::testing::WithParamInterface<KeyFramesCase> {};

// With key frames only, the decoder sees one frame per group of pictures (the host sends a key
// frame every second at 25 frames a second) and the window still shows the picture.
TEST_P(KeyFramesTest, DecoderSeesOnlyKeyFrames) {
    NewInstance(GetParam().args);
    HostSim host(HostSimBinary(), dir_);
    ASSERT_TRUE(host.ok());
    libvlc_media_t* media = libvlc_media_new_location(vlc_, host.rtspUrl().c_str());
    ASSERT_NE(media, nullptr);
    if (GetParam().mediaOption) libvlc_media_add_option(media, GetParam().mediaOption);
    player_ = std::make_unique<Player>();
    player_->mp = libvlc_media_player_new_from_media(media);
    ASSERT_NE(player_->mp, nullptr);
    libvlc_media_player_set_xwindow(player_->mp, static_cast<uint32_t>(window_->id()));
    ASSERT_EQ(libvlc_media_player_play(player_->mp), 0);
    Image shot;
    ASSERT_TRUE(WaitForPicture(8000, &shot)) << "no picture";
    libvlc_media_stats_t before{}, after{};
    ASSERT_TRUE(libvlc_media_get_stats(media, &before));
    Sleep(4000);
    ASSERT_TRUE(libvlc_media_get_stats(media, &after));
    libvlc_media_release(media);
    const int decoded = after.i_decoded_video - before.i_decoded_video;
    std::printf("%s: %d frames decoded in 4 s\n", GetParam().name, decoded);
    if (GetParam().keyFramesOnly) {
        // VLC's count runs a little above one per key frame (4 here), far below the 100 frames
        // the host sent.
        EXPECT_GE(decoded, 2);
        EXPECT_LE(decoded, 14);
        EXPECT_TRUE(log_.contains("key frames only"));
    } else {
        EXPECT_GE(decoded, 80);
    }
    EXPECT_TRUE(WaitForPicture(1000, &shot)) << "the picture is gone";
    EXPECT_LT(Stop(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsp, KeyFramesTest,
    ::testing::Values(KeyFramesCase{"AllFrames", {}, nullptr, false},
                      KeyFramesCase{"Option", {"--tavrin-rtsp-keyframes"}, nullptr, true},
                      KeyFramesCase{"MediaOption", {}, ":tavrin-rtsp-keyframes", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The top-level windows of the X server.
int TopLevelWindows(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    const bool ok = XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
    if (children) XFree(children);
    XCloseDisplay(dpy);
    return ok ? static_cast<int>(count) : -1;
}

bool MappedInThisProcess(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(file) != std::string::npos) return true;
    return false;
}

// A player given a window that it cannot have (another player draws there, or the window is
// gone) shows nothing rather than a picture elsewhere: no window of VLC's own, no text or
// frame-buffer output. The text output's library would also unload VLC's OpenGL output on
// its way, and the next start that tries that output would crash.
TEST_F(VlcClientTest, TakenWindowGetsNoOtherOutput) {
    NewInstance({});
    HostSim host(HostSimBinary(), dir_);
    ASSERT_TRUE(host.ok());
    Play(host.rtspUrl());
    Image shot;
    ASSERT_TRUE(WaitForPicture(10000, &shot)) << "the first player shows no picture";
    const int windowsBefore = TopLevelWindows(xvfb_.name());
    ASSERT_GE(windowsBefore, 0);

    Player second;
    ASSERT_NO_FATAL_FAILURE(PlayInto(second, host.rtspUrl()));
    // Its decoder asks for an output with the first pictures: one it got, or its failure.
    bool settled = false;
    for (int waited = 0; waited < 10000 && !settled; waited += 50) {
        settled = libvlc_media_player_has_vout(second.mp) > 0 ||
                  log_.contains("video output creation failed");
        Sleep(50);
    }
    EXPECT_TRUE(settled) << "the second player never asked for a video output";
    Sleep(500);  // an output found meanwhile would have opened its window by now

    EXPECT_EQ(libvlc_media_player_has_vout(second.mp), 0u) << "a picture somewhere else";
    EXPECT_EQ(TopLevelWindows(xvfb_.name()), windowsBefore) << "a window of VLC's own";
    EXPECT_FALSE(MappedInThisProcess("/libcaca_plugin.so")) << "the text output was tried";
    EXPECT_FALSE(MappedInThisProcess("/libfb_plugin.so")) << "the frame buffer was tried";
    EXPECT_TRUE(MappedInThisProcess("video_output/libgl_plugin.so"));
    ASSERT_TRUE(WaitForPicture(2000, &shot)) << "the first player's picture is gone";
}

// Start, stop, start again on one instance, as 开始 and 停止 (and each reconnect) do: a new
// player per round, or one player stopped and played again. Nothing the rounds allocate
// stays: the heap in use settles. The resident size is printed too; it climbs for a while
// without a leak, as glibc keeps freed memory in an arena per decoding thread.
struct LoopCase {
    const char* name;
    bool reusePlayer;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class StartStopLoop : public VlcClientTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(StartStopLoop, DoesNotLeak) {
    constexpr int kRounds = 30;
    NewInstance({"--rtsp-tcp"});
    HostSim host(HostSimBinary(), dir_);
    ASSERT_TRUE(host.ok());
    HeapUse atWarmUp;
    double slowestStop = 0;
    for (int round = 1; round <= kRounds; ++round) {
        if (!GetParam().reusePlayer || !player_ || !player_->mp) {
            Play(host.rtspUrl());
        } else {
            ASSERT_EQ(libvlc_media_player_play(player_->mp), 0);
        }
        unsigned w = 0, h = 0;
        ASSERT_TRUE(WaitForVideoSize(8000, &w, &h)) << "round " << round;
        Image shot;  // a picture of this round: the size alone may be the last round's
        ASSERT_TRUE(WaitForPicture(8000, &shot)) << "round " << round;
        if (GetParam().reusePlayer) {
            const double start = NowMs();
            libvlc_media_player_stop(player_->mp);
            slowestStop = std::max(slowestStop, NowMs() - start);
        } else {
            slowestStop = std::max(slowestStop, Stop());
        }
        window_->clear();
        if (round == 5) atWarmUp = CurrentHeapUse();
    }
    const HeapUse atEnd = CurrentHeapUse();
    std::printf(
        "%s: after 5 rounds: heap in use %ld kB, RSS %ld kB; after %d rounds: heap in use "
        "%ld kB, RSS %ld kB (%.1f kB of heap per round); slowest stop %.0f ms\n",
        GetParam().name, atWarmUp.heapKb, atWarmUp.rssKb, kRounds, atEnd.heapKb, atEnd.rssKb,
        double(atEnd.heapKb - atWarmUp.heapKb) / (kRounds - 5), slowestStop);
    // VLC's own video output keeps about 30 kB per round; a lost RTSP session is far more.
    EXPECT_LT(atEnd.heapKb - atWarmUp.heapKb, 3 * 1024) << "the rounds leak";
    EXPECT_LT(slowestStop, 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Rtsp, StartStopLoop,
                         ::testing::Values(LoopCase{"NewPlayerEachRound", false},
                                           LoopCase{"OnePlayerReused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    g_exe = std::filesystem::read_symlink("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
