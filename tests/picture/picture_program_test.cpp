// The real tavrin-picture against simulated hosts and hostile RTSP hosts on loopback: one JSON
// line a host with the state the picture has, within the check's time and memory bounds.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture_report.h"
#include "tests/picture/hostile_rtsp_host.h"
#include "tests/support/hostsim_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch.h"

namespace tavrin::picture {
namespace {

struct ProgramRun {
    std::string output;
    int status = -1;
    double seconds = 0;
    long maxRssKb = 0;
};

// The program with these arguments (and this on its standard input, then its end): its
// standard output, exit status, wall time, peak memory.
ProgramRun RunPicture(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all{TAVRIN_PICTURE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(in[0], 0);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    // A few requests: less than a pipe holds.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE();
    close(in[1]);
    ProgramRun run;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        run.output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

PictureReport ReportOf(const ProgramRun& run) {
    std::string error;
    const std::string line = run.output.substr(0, run.output.find('\n'));
    const auto report = ParseReportLine(line, error);
    EXPECT_TRUE(report) << error << ": " << run.output;
    return report.value_or(PictureReport{});
}

class SimulatedHost {
  public:
    explicit SimulatedHost(std::vector<std::string> video) {
        test::HostsimRun run;
        run.binary = TAVRIN_HOSTSIM_PATH;
        run.rtspPort = 0;
        run.readyFile = (dir_.path() / "ready").string();
        run.outputFile = (dir_.path() / "output").string();
        run.extra = std::move(video);
        started_ = process_.start(run);
    }
    bool started() const { return started_; }
    std::string port() const { return std::to_string(process_.rtspPort()); }

  private:
    test::ScratchDir dir_{"picture-host"};
    test::HostsimProcess process_;
    bool started_ = false;
};

struct HostCase {
    const char* name;
    std::vector<std::string> video;
    PictureState expected;
    const char* codec;
};

TEST(PictureProgram, SimulatedHosts) {
    const std::vector<HostCase> cases{
        {"live", {"--video-pattern", "smpte"}, PictureState::kOk, "h264"},
        // Black with the host's clock and captions drawn on it: still 98 % black.
        {"black", {"--video-pattern", "black"}, PictureState::kBlack, "h264"},
        {"h265", {"--video-codec", "h265", "--video-size", "1280x720"}, PictureState::kOk, "hevc"},
        {"sound only", {"--video-codec", "none"}, PictureState::kNoVideo, ""},
        // The host's own faults: every pixel at luma 16 (at 720p too, where the captions of the
        // black pattern leave it under 98 %), one frame repeated, a session that sends nothing.
        {"black 720p",
         {"--picture", "black", "--video-size", "1280x720"},
         PictureState::kBlack,
         "h264"},
        {"frozen", {"--picture", "frozen"}, PictureState::kFrozen, "h264"},
        {"absent", {"--picture", "absent"}, PictureState::kNoVideo, "h264"},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedHost host(c.video);
        ASSERT_TRUE(host.started());
        const ProgramRun run = RunPicture({"--port", host.port(), "127.0.0.1"});
        const PictureReport r = ReportOf(run);
        EXPECT_EQ(r.address, "127.0.0.1");
        EXPECT_EQ(StateName(r.state), StateName(c.expected)) << r.detail;
        EXPECT_EQ(run.status, c.expected == PictureState::kOk ? 0 : 1);
        EXPECT_EQ(r.codec, c.codec);
        if (c.expected == PictureState::kNoVideo) continue;
        // The host sends 25 frames a second with a key frame every 25.
        EXPECT_NEAR(r.frameRate, 25.0, 0.5);
        EXPECT_NEAR(r.keyFrameInterval, 1.0, 0.05);
        EXPECT_GT(r.bitRate, 10000);
        EXPECT_EQ(r.width, std::string(c.name).find("720p") != std::string::npos ||
                                   c.name == std::string("h265")
                               ? 1280
                               : 640);
        EXPECT_LT(run.seconds, 6.0);
    }
}

TEST(PictureProgram, ClosedPortIsUnreachable) {
    const int port = test::FreeLoopbackPort();
    const ProgramRun run = RunPicture({"--port", std::to_string(port), "127.0.0.1"});
    const PictureReport r = ReportOf(run);
    EXPECT_EQ(StateName(r.state), "unreachable");
    EXPECT_FALSE(r.detail.empty());
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.seconds, 2.0);
}

// The average colour of a JPEG, decoded with libavcodec, as Y, Cb, Cr.
std::vector<double> MeanColour(const std::string& jpeg, int& width, int& height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<double> mean;
    av_new_packet(pkt, static_cast<int>(jpeg.size()));
    std::copy(jpeg.begin(), jpeg.end(), pkt->data);
    if (avcodec_open2(dec, codec, nullptr) == 0 && avcodec_send_packet(dec, pkt) == 0 &&
        avcodec_receive_frame(dec, frame) == 0) {
        width = frame->width;
        height = frame->height;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? (frame->width + 1) / 2 : frame->width;
            const int h = plane ? (frame->height + 1) / 2 : frame->height;
            double sum = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    sum += frame->data[plane][y * frame->linesize[plane] + x];
            mean.push_back(sum / (w * h));
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return mean;
}

TEST(PictureProgram, SnapshotHasTheHostsColour) {
    test::ScratchDir dir("picture-snapshot");
    // Red, and smpte's bars: the most detailed pattern, for the size.
    for (const char* pattern : {"red", "smpte"}) {
        SCOPED_TRACE(pattern);
        SimulatedHost host({"--video-pattern", pattern, "--video-size", "1280x720"});
        ASSERT_TRUE(host.started());
        const ProgramRun run =
            RunPicture({"--port", host.port(), "--snapshot", dir.path().string(), "127.0.0.1"});
        const PictureReport r = ReportOf(run);
        ASSERT_EQ(r.snapshot, (dir.path() / "127.0.0.1.jpg").string());
        std::ifstream file(r.snapshot, std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        EXPECT_LE(jpeg.size(), 40u * 1024);
        int width = 0, height = 0;
        const std::vector<double> colour = MeanColour(jpeg, width, height);
        ASSERT_EQ(colour.size(), 3u);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 180);
        if (std::string(pattern) == "red") {
            // Red, full range: Y 54 (BT.709) to 76 (BT.601), Cb well below and Cr well above
            // the neutral 128 (the captions move them a little).
            EXPECT_GT(colour[0], 40);
            EXPECT_LT(colour[0], 90);
            EXPECT_LT(colour[1], 110);
            EXPECT_GT(colour[2], 220);
        }
    }
}

// An Annex B H.264 stream that ffmpeg (libx264) makes of a lavfi source, 25 frames a second,
// a key frame every 25; "" when ffmpeg cannot.
std::string Encoded(const std::string& dir, const std::string& source, int frames) {
    const std::string path = dir + "/stream.264";
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i '" + source + "' -frames:v " +
        std::to_string(frames) +
        " -c:v libx264 -preset ultrafast -g 25 -bf 0 -x264-params repeat-headers=1 -f h264 '" +
        path + "' < /dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A still room whose camera is live (its sensor's noise differs in every frame) is ok; the
// same frame over and over is frozen.
TEST(PictureProgram, StillRoomIsLiveRepeatedFrameIsFrozen) {
    test::ScratchDir dir("picture-still");
    const std::string room =
        Encoded(dir.path().string(), "color=c=0x606060:s=640x360:r=25,noise=alls=4:allf=t+u", 75);
    if (room.empty()) GTEST_SKIP() << "no ffmpeg with libx264";
    const auto units = test::AccessUnits(room);
    ASSERT_EQ(units.size(), 75u);
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> units;
        const char* state;
    };
    const Case cases[] = {
        {"still room, live camera", units, "ok"},
        {"one frame repeated", {units.front()}, "frozen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HostileRtspHost host(c.units);
        const ProgramRun run = RunPicture({"--port", std::to_string(host.port()), "127.0.0.1"});
        const PictureReport r = ReportOf(run);
        EXPECT_EQ(StateName(r.state), c.state) << r.detail;
        EXPECT_EQ(r.width, 640);
    }
}

struct HostileCase {
    const char* name;
    test::Hostility mode;
    int spsSize;
    std::vector<const char*> states;  // any of these
    long maxRssMb;
    const char* seconds = "4";
};

TEST(PictureProgram, HostileStreamsEndInTheirBound) {
    const std::vector<HostileCase> cases{
        {"garbage", test::Hostility::kGarbage, 0, {"undecodable"}, 100},
        {"16384x16384 SPS", test::Hostility::kHugeSps, 16384, {"undecodable"}, 100},
        // Within libavcodec's own limit, above the checks' one.
        {"8192x8192 SPS", test::Hostility::kHugeSps, 8192, {"undecodable"}, 100},
        {"endless trickle", test::Hostility::kTrickle, 0, {"no-video"}, 100},
        // libavformat gathers the frame as it comes: the program's address space bounds it.
        {"endless frame", test::Hostility::kFlood, 0, {"no-video", "undecodable"}, 512},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::HostileRtspHost host(c.mode, c.spsSize);
        const ProgramRun run = RunPicture(
            {"--port", std::to_string(host.port()), "--seconds", c.seconds, "127.0.0.1"});
        const PictureReport r = ReportOf(run);
        EXPECT_TRUE(host.played());  // the attack ran
        EXPECT_GT(host.bytesSent(), 0);
        bool expected = false;
        for (const char* s : c.states) expected = expected || StateName(r.state) == s;
        EXPECT_TRUE(expected) << StateName(r.state) << ": " << r.detail;
        EXPECT_LT(run.seconds, std::stod(c.seconds) + 1.0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer's shadow memory and quarantine are no measure of the program's own, and
        // the program sets no address-space limit under one.
        EXPECT_LT(run.maxRssKb, c.maxRssMb * 1024) << "peak memory " << run.maxRssKb << " KB";
#endif
    }
}

// The same streams in one process for many checks (serve's), all at once and beside a live
// host: each ends in its own bound, the process's memory stays bounded by the checks' byte
// bound, and the live host is judged as it is.
TEST(PictureProgram, HostileStreamsInOneProcessLeaveTheOthersAlone) {
    SimulatedHost live({"--video-pattern", "smpte"});
    ASSERT_TRUE(live.started());
    const std::vector<HostileCase> cases{
        {"garbage", test::Hostility::kGarbage, 0, {"undecodable"}, 0},
        {"16384x16384 SPS", test::Hostility::kHugeSps, 16384, {"undecodable"}, 0},
        {"endless frame", test::Hostility::kFlood, 0, {"undecodable"}, 0},
        {"endless frame", test::Hostility::kFlood, 0, {"undecodable"}, 0},
    };
    std::vector<std::unique_ptr<test::HostileRtspHost>> hosts;
    std::string requests =
        RequestLine({0, {"--port", live.port(), "--seconds", "4", "--", "127.0.0.1"}}) + "\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        hosts.push_back(std::make_unique<test::HostileRtspHost>(cases[i].mode, cases[i].spsSize));
        requests += RequestLine({i + 1,
                                 {"--port", std::to_string(hosts.back()->port()), "--seconds",
                                  cases[i].seconds, "--", "127.0.0.1"}}) +
                    "\n";
    }
    const ProgramRun run = RunPicture(
        {"--checks-from-stdin", "--checks-at-once", std::to_string(cases.size() + 1)}, requests);
    EXPECT_EQ(run.status, 0);
    std::map<std::uint64_t, PictureReport> answers;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        const auto answer = ParseAnswerLine(line, error);
        ASSERT_TRUE(answer) << error << ": " << line;
        answers[answer->id] = answer->report;
    }
    ASSERT_EQ(answers.size(), cases.size() + 1) << run.output;
    EXPECT_EQ(StateName(answers[0].state), "ok") << answers[0].detail;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(hosts[i]->played());
        EXPECT_EQ(StateName(answers[i + 1].state), cases[i].states.front())
            << answers[i + 1].detail;
    }
    EXPECT_LT(run.seconds, 5.0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Two endless frames stopped at the checks' byte bound, not at the address space.
    EXPECT_LT(run.maxRssKb, 200 * 1024) << "peak memory " << run.maxRssKb << " KB";
#endif
}

TEST(PictureProgram, BadInputChecksNothing) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"--port", "0", "127.0.0.1"},
                                               {"../etc"},
                                               {"a/b"},
                                               {"--bogus", "127.0.0.1"},
                                               {"--seconds", "x", "127.0.0.1"},
                                               {"--", "-x"},
                                               {"--checks-from-stdin", "127.0.0.1"}}) {
        const ProgramRun run = RunPicture(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
    }
}

// --help is the option table's, on standard output, and checks nothing.
TEST(PictureProgram, HelpListsTheOptions) {
    const ProgramRun run = RunPicture({"--help", "--port", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("Usage: tavrin-picture [OPTIONS] HOST...\n", 0), 0u) << run.output;
    for (const char* line : {"  --port N ", "  --snapshot DIR ", "  --help "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tavrin::picture
