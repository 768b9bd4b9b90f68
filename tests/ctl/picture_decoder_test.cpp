// serve's one long-lived picture process, on a stand-in (a shell script speaking its
// protocol): answers back to their checks in whatever order they end, a crash of the process
// costing none of the checks in flight a wrong verdict (each checked again alone), a stop.
#include "ctl/picture_decoder.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ctl/picture_poller.h"
#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using picture::PictureState;

// Both forms of tavrin-picture. Host .2 is answered late, .3 never; .99 crashes it (in either
// form). Each start and each request is logged beside it.
constexpr const char* kStandIn = R"(#!/bin/sh
dir=$(dirname "$0")
answer() { printf '{"id":%s,"address":"%s","state":"ok","detail":"%s"}\n' "$1" "$2" "$3"; }
if [ "$1" != --checks-from-stdin ]; then
  for host; do :; done
  [ "$host" != 10.0.0.99 ] || kill -SEGV $$
  printf '{"address":"%s","state":"ok","detail":"alone"}\n' "$host"
  exit 0
fi
echo "start $$ $*" >> "$dir/log"
while IFS= read -r line; do
  id=${line#*\"id\":}; id=${id%%,*}
  host=${line%\"]\}}; host=${host##*\"}
  echo "check $host" >> "$dir/log"
  case "$host" in
    10.0.0.99) kill -SEGV $$ ;;
    10.0.0.3) ;;
    10.0.0.2) (sleep 0.3; answer "$id" "$host" shared) & ;;
    *) answer "$id" "$host" shared ;;
  esac
done
wait
)";

class SharedDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(program_) << kStandIn;
        ::chmod(program_.c_str(), 0755);
    }
    std::string Log() {
        std::ifstream in(dir_.path() / "log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits (bounded) until the stand-in has read the host's request.
    void AwaitRequest(const std::string& host) {
        for (int i = 0; i < 200 && Log().find("check " + host + "\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    test::ScratchDir dir_{"ctl-picture-decoder"};
    std::string program_ = (dir_.path() / "tavrin-picture").string();
};

TEST_F(SharedDecoder, AnswersReachTheirChecksInOneProcess) {
    PictureDecoder decoder(program_, 4);
    std::optional<picture::PictureReport> second;
    std::jthread late([&] { second = decoder.Check("10.0.0.2", {}); });
    AwaitRequest("10.0.0.2");
    const auto first = decoder.Check("10.0.0.1", {});  // answered before the late one
    late.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->address, "10.0.0.1");
    EXPECT_EQ(second->address, "10.0.0.2");
    EXPECT_EQ(second->detail, "shared");
    const std::string log = Log();
    EXPECT_EQ(log.rfind("start "), log.find("start ")) << log;  // started once
    EXPECT_NE(log.find("--checks-from-stdin --checks-at-once 4\n"), std::string::npos) << log;
}

TEST_F(SharedDecoder, ACrashCostsOnlyItsOwnCheck) {
    SnapshotChecker checker(program_, {}, 4);
    // One check in flight (never answered) when another crashes the process.
    PictureResult other;
    std::jthread inFlight([&] { other = checker.Check("10.0.0.3"); });
    AwaitRequest("10.0.0.3");
    const PictureResult crashed = checker.Check("10.0.0.99");
    inFlight.join();
    // Each checked again alone: the crash is its stream's, the other is judged as it is.
    EXPECT_EQ(crashed.report.state, PictureState::kUndecodable) << crashed.report.detail;
    EXPECT_EQ(other.report.state, PictureState::kOk);
    EXPECT_EQ(other.report.detail, "alone");
    // The next check has a new process.
    const PictureResult next = checker.Check("10.0.0.1");
    EXPECT_EQ(next.report.detail, "shared");
    const std::string log = Log();
    EXPECT_NE(log.find("start "), log.rfind("start ")) << log;
}

TEST_F(SharedDecoder, StopEndsTheWaitAndTheProcessGoesWithItsOwner) {
    pid_t pid = -1;
    {
        PictureDecoder decoder(program_, 2);
        std::stop_source stop;
        std::optional<picture::PictureReport> r;
        std::jthread waiting([&] { r = decoder.Check("10.0.0.3", {}, stop.get_token()); });
        AwaitRequest("10.0.0.3");
        pid = decoder.Pid();
        ASSERT_GT(pid, 0);
        const Clock::time_point t = Clock::now();
        stop.request_stop();
        waiting.join();
        EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(100));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->state, PictureState::kNotChecked);
        EXPECT_EQ(r->detail, "stopped");
        EXPECT_EQ(::kill(pid, 0), 0);  // still there for the next checks
    }
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped with its owner
}

// A check given up after its snapshot was written leaves a room's picture in the private
// directory; it goes with the directory when the checker does.
TEST_F(SharedDecoder, NoPictureOutlivesTheChecker) {
    const test::ScratchDir tmp{"ctl-picture-tmp"};
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    {
        SnapshotChecker checker(program_, {}, 2);
        std::filesystem::path made;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path())) made = e.path();
        ASSERT_FALSE(made.empty());
        std::ofstream(made / "10.0.0.3.jpg") << "a room";
        std::ofstream(made / ".10.0.0.4.jpg.XXXXXX") << "another, not yet renamed";
        EXPECT_EQ(checker.Check("10.0.0.1").report.state, PictureState::kOk);
    }
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace tavrin::ctl
