// tavrinctl's side of the picture checks: the child it runs (stand-in programs here), what it
// makes of the child's line, its end and its silence.
#include "ctl/picture_check.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

using picture::PictureState;

class PictureCheck : public ::testing::Test {
  protected:
    // A stand-in picture program: a shell script with this body.
    std::string Program(const std::string& body) {
        std::string path = (dir_.path() / "tavrin-picture").string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_.path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    test::ScratchDir dir_{"ctl-picture"};
};

TEST_F(PictureCheck, ReadsTheChildsLine) {
    const std::string program = Program(
        "echo '{\"address\":\"10.1.2.3\",\"state\":\"black\",\"detail\":\"black for 2 s\","
        "\"codec\":\"h264\",\"width\":1280,\"height\":720,\"frame_rate\":25,"
        "\"bit_rate\":2000000,\"key_frame_interval\":1,\"snapshot\":null,\"seconds\":3.1}'\n"
        "exit 1");
    const picture::PictureReport r = CheckPicture(program, "10.1.2.3", {});
    EXPECT_EQ(r.state, PictureState::kBlack);
    EXPECT_EQ(r.detail, "black for 2 s");
    EXPECT_EQ(r.width, 1280);
    EXPECT_DOUBLE_EQ(r.frameRate, 25.0);
}

TEST_F(PictureCheck, GivesTheChildAnArgumentVector) {
    // Words that a shell would act on reach the child as they are, after "--".
    const std::string program = Program("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"");
    PictureCheckOptions o;
    o.seconds = 4;
    o.snapshotDir = "/tmp/rooms $(touch x)";
    o.snapshotWidth = 160;
    CheckPicture(program, "10.1.2.3;id", o);
    EXPECT_EQ(Read("args"),
              "--port\n8557\n--seconds\n4\n--snapshot\n/tmp/rooms $(touch x)\n--width\n160\n--\n"
              "10.1.2.3;id\n");
}

TEST_F(PictureCheck, WhatIsNoReport) {
    struct Case {
        const char* name;
        const char* body;
        PictureState state;
        const char* detail;
    };
    const Case cases[] = {
        {"garbage", "echo 'no json here'", PictureState::kNotChecked, "gave no report"},
        {"another host's line", "echo '{\"address\":\"10.9.9.9\",\"state\":\"ok\"}'",
         PictureState::kNotChecked, "gave no report"},
        {"no line end", "printf '{\"address\":\"10.1.2.3\",\"state\":\"ok\"}'",
         PictureState::kNotChecked, "gave no report"},
        {"nothing", "exit 3", PictureState::kNotChecked, "exit status 3"},
        // A stream that crashes the decoder is the stream's fault.
        {"crash", "kill -SEGV $$", PictureState::kUndecodable, "signal 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const picture::PictureReport r = CheckPicture(Program(c.body), "10.1.2.3", {});
        EXPECT_EQ(r.address, "10.1.2.3");
        EXPECT_EQ(r.state, c.state);
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
}

TEST_F(PictureCheck, KillsAChildOverItsTime) {
    // The child's own bound (2 s) and 3 s more; its sleep would take a minute. exec: the
    // sleep is the child itself, so killing the pid ends it.
    const std::string program = Program("exec sleep 60");
    PictureCheckOptions o;
    o.seconds = 2;
    const auto start = std::chrono::steady_clock::now();
    const picture::PictureReport r = CheckPicture(program, "10.1.2.3", o);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.state, PictureState::kNotChecked);
    EXPECT_NE(r.detail.find("longer than 5 s"), std::string::npos) << r.detail;
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 7.0);
}

TEST_F(PictureCheck, FindsTheProgramGiven) {
    const std::string program = Program("exit 0");
    {
        test::ScopedEnv env("TAVRINCTL_PICTURE", program.c_str());
        EXPECT_EQ(FindPictureProgram(), program);
    }
    {
        const std::string missing = (dir_.path() / "none").string();
        test::ScopedEnv env("TAVRINCTL_PICTURE", missing.c_str());
        EXPECT_EQ(FindPictureProgram(), "");
    }
}

}  // namespace
}  // namespace tavrin::ctl
