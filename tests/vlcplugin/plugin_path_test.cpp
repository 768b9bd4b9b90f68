/*
 * Runs AddPluginDirToVlcPath against small program trees in a scratch directory and compares
 * VLC_PLUGIN_PATH with a value worked out beside it. Each Layout gives a tree, the variable's
 * earlier value and the way the program is started; the fixture makes the program file and puts
 * the variable back afterwards. A last test passes a bare program name and expects the directory
 * found from the test binary's own place.
 */
#include "vlcplugin/plugin_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

struct Layout {
    const char* name;
    const char* pluginDir;  // relative to the program's directory; nullptr: none
    const char* before;     // VLC_PLUGIN_PATH before the call; nullptr: unset
    bool throughSymlink;    // the program is started through a link in another directory
};
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class PluginPathTest : public ::testing::TestWithParam<Layout> {
  protected:
    // prefix/bin has to exist before a test creates a directory below "bin/..", because the path
    // is resolved through it. The program can be an empty file, as it is named but not run.
    void SetUp() override {
        fs::create_directories(root_ / "prefix/bin");
        std::ofstream(root_ / "prefix/bin/TavrinPlayer") << "";
    }
    tavrin::test::ScratchDir scratch_{"pluginpath"};
    // Declared after scratch_, since members are initialised in declaration order and this one
    // reads its path.
    const fs::path root_ = fs::canonical(scratch_.path());
    // The calls under test change it: what it was comes back after each case.
    tavrin::test::ScopedEnv pluginPath_{"VLC_PLUGIN_PATH", std::getenv("VLC_PLUGIN_PATH")};
};

TEST_P(PluginPathTest, PutsTheProgramsPluginDirInFront) {
    const Layout& c = GetParam();
    const fs::path bin = root_ / "prefix/bin";
    std::string expectedDir;
    if (c.pluginDir) {
        fs::create_directories(bin / c.pluginDir);
        expectedDir = fs::canonical(bin / c.pluginDir).string();
    }
    pluginPath_.Set(c.before);
    std::string exe = (bin / "TavrinPlayer").string();
    // There is no plugin directory relative to elsewhere, so the expected one can only be found by
    // following the link to prefix/bin.
    if (c.throughSymlink) {
        fs::create_directories(root_ / "elsewhere");
        fs::create_symlink(exe, root_ / "elsewhere/TavrinPlayer");
        exe = (root_ / "elsewhere/TavrinPlayer").string();
    }

    AddPluginDirToVlcPath(exe);
    AddPluginDirToVlcPath(exe);  // a second call adds nothing

    const char* after = std::getenv("VLC_PLUGIN_PATH");
    std::string expected;
    // KeepsEarlierValue, for example, expects root_/prefix/lib/tavrin/vlc:/opt/a:/opt/b, while an
    // empty earlier value must not leave a trailing colon.
    if (expectedDir.empty())
        expected = c.before ? c.before : "";
    else if (c.before && *c.before)
        expected = expectedDir + ":" + c.before;
    else
        expected = expectedDir;
    // A variable that was unset must stay unset, which differs from being set to an empty string.
    if (expectedDir.empty() && !c.before)
        EXPECT_EQ(after, nullptr);
    else
        EXPECT_EQ(after ? std::string(after) : "<unset>", expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PluginPathTest,
    ::testing::Values(Layout{"BuildTree", "../lib/tavrin/vlc", nullptr, false},
                      Layout{"Installed", TAVRIN_VLC_PLUGIN_DIR_FROM_BIN, nullptr, false},
                      Layout{"KeepsEarlierValue", "../lib/tavrin/vlc", "/opt/a:/opt/b", false},
                      Layout{"EmptyEarlierValue", "../lib/tavrin/vlc", "", false},
                      Layout{"ThroughSymlink", "../lib/tavrin/vlc", nullptr, true},
                      Layout{"NoPluginDir", nullptr, "/opt/a", false},
                      Layout{"NoPluginDirUnset", nullptr, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// argv[0] of a program started through PATH: the running program's own directory counts.
TEST_F(PluginPathTest, BareProgramNameMeansTheRunningProgram) {
    pluginPath_.Set(nullptr);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path dir = self.parent_path() / "../lib/tavrin/vlc";  // built with this test
    ASSERT_TRUE(fs::is_directory(dir));
    AddPluginDirToVlcPath("TavrinPlayer");
    // Stops the test here if the variable is unset, as a std::string cannot be built from nullptr.
    ASSERT_NE(std::getenv("VLC_PLUGIN_PATH"), nullptr);
    EXPECT_EQ(std::string(std::getenv("VLC_PLUGIN_PATH")), fs::canonical(dir).string());
}

}  // namespace
