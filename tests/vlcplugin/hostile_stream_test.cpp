// A host that sends noise for video, played by plain libvlc clients through the plugin as the
// console and the wall play it (a log callback of their own, VLC's output into nothing): what
// libav says about such a stream goes into VLC's log, a few lines in a while, and nothing onto
// the program's standard error, however long it lasts and whichever libvlc instance plays it.

#include <gtest/gtest.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tests/support/scratch.h"
#include "tests/support/scripted_rtsp_host.h"
#include "vlcplugin/plugin_path.h"

using tavrin::test::ScopedEnv;
using tavrin::test::ScratchDir;
using tavrin::test::ScriptedRtspHost;

namespace {

std::string g_exe;

// H.264 at 320x240 with parameter sets that decode; the pictures that follow are noise.
constexpr char kNoiseSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LADdwUH7ARAAADAAEAAAMAMg8UK4A=,"
    "aM4PLIA=\r\na=control:trackID=0\r\n";

// How many of the plugin's lines about libav reached VLC's log.
class LibavLines {
  public:
    static void Callback(void* data, int, const libvlc_log_t* ctx, const char* fmt, va_list args) {
        const char* module = nullptr;
        const char* file = nullptr;
        unsigned line = 0;
        libvlc_log_get_context(ctx, &module, &file, &line);
        char text[1024];
        std::vsnprintf(text, sizeof text, fmt, args);
        if (module == nullptr || std::string(module) != "tavrin_rtsp" ||
            std::string(text).rfind("libav", 0) != 0)
            return;
        auto* self = static_cast<LibavLines*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(text);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One libvlc instance as the programs make theirs, playing one address.
struct Client {
    // log: outlives the client.
    Client(const std::string& url, LibavLines& log) {
        const char* args[] = {"--no-audio", "--vout=dummy", "--rtsp-tcp"};
        vlc = libvlc_new(3, args);
        if (vlc == nullptr) return;
        libvlc_log_set(vlc, &LibavLines::Callback, &log);
        libvlc_media_t* media = libvlc_media_new_location(vlc, url.c_str());
        player = libvlc_media_player_new_from_media(media);
        libvlc_media_release(media);
        libvlc_media_player_play(player);
    }
    ~Client() {
        if (player != nullptr) {
            libvlc_media_player_stop(player);
            libvlc_media_player_release(player);
        }
        if (vlc != nullptr) {
            libvlc_log_unset(vlc);
            libvlc_release(vlc);
        }
    }
    libvlc_instance_t* vlc = nullptr;
    libvlc_media_player_t* player = nullptr;
};

// Standard error into a file for the object's life.
class StderrToFile {
  public:
    explicit StderrToFile(const std::string& path) : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file != nullptr) {
            dup2(fileno(file), STDERR_FILENO);
            std::fclose(file);
        }
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(HostileStream, DecoderComplaintsStayOffStderr) {
    const ScopedEnv verbose("VLC_VERBOSE", nullptr);
    AddPluginDirToVlcPath(g_exe);
    const ScratchDir scratch;
    const std::string errors = (scratch.path() / "stderr").string();
    ScriptedRtspHost host(kNoiseSdp, "", ScriptedRtspHost::Media::Noise);
    constexpr int kSeconds = 12;  // more than the plugin's 10 s of at most 5 lines
    LibavLines firstLog, secondLog;
    {
        StderrToFile redirect(errors);
        // Two instances at once, as a console beside the wall; the first goes half-way.
        auto first = std::make_unique<Client>(host.url(), firstLog);
        Client second(host.url(), secondLog);
        ASSERT_NE(first->player, nullptr);
        ASSERT_NE(second.player, nullptr);
        Sleep(kSeconds * 1000 / 2);
        first.reset();
        Sleep(kSeconds * 1000 / 2);
        // libav's log outlives every input of the plugin: a message now reaches no one.
        av_log(nullptr, AV_LOG_ERROR, "after the last input\n");
    }
    av_log(nullptr, AV_LOG_ERROR, "after the instances\n");
    const std::vector<std::string> firstLines = firstLog.lines(), secondLines = secondLog.lines();
    const auto bytes = std::filesystem::file_size(errors);
    std::printf(
        "%d noise pictures in %d s; stderr %ju bytes (%.0f bytes a minute); libav lines "
        "in VLC's log: %zu and %zu\n",
        host.picturesSent(), kSeconds, static_cast<std::uintmax_t>(bytes), bytes * 60.0 / kSeconds,
        firstLines.size(), secondLines.size());
    for (const auto* lines : {&firstLines, &secondLines})
        for (const std::string& line : *lines) std::printf("  %s\n", line.c_str());
    // The attack ran: pictures went out and the decoders had things to say about them.
    EXPECT_GT(host.picturesSent(), 100 * kSeconds / 4);
    EXPECT_FALSE(firstLines.empty() && secondLines.empty());
    // Said a few times in a while, with a count of the rest, not once a picture.
    std::vector<std::string> lines = firstLines;
    lines.insert(lines.end(), secondLines.begin(), secondLines.end());
    EXPECT_LE(lines.size(), 2u * (5 + 1));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("more messages not shown") != std::string::npos;
    }));
    EXPECT_LT(bytes, 1024u) << "what libav wrote on stderr";
}

}  // namespace

int main(int argc, char** argv) {
    g_exe = std::filesystem::read_symlink("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
