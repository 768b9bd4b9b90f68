// The desktop entry's data directory: made owner-only, entered, from XDG_DATA_HOME or HOME.
#include "searcher/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tavrin::searcher;

namespace {

// Checks how the data directory is picked, created and made current. The fixture gives each test a
// temporary tree, and the tests point HOME or XDG_DATA_HOME into it before calling the functions.
// Environment and working directory belong to the whole process, so the fixture restores the
// directory and HOME afterwards.
class DataDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrin-data-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        start_ = fs::current_path();
        home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    }
    void TearDown() override {
        // The tests end inside the temporary tree, so the process moves out before the tree is
        // deleted.
        fs::current_path(start_);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::string dir_, home_;
    fs::path start_;
};

TEST_F(DataDirectoryTest, MadeAndEntered) {
    struct Case {
        const char* xdg;
        std::string expected;
    };
    // An unset, empty or relative XDG_DATA_HOME falls back to HOME/.local/share; only an absolute
    // path is used.
    for (const Case& c : {Case{nullptr, dir_ + "/home/.local/share/tavrin"},
                          Case{"", dir_ + "/home/.local/share/tavrin"},
                          Case{"relative/data", dir_ + "/home/.local/share/tavrin"},
                          Case{"/placeholder", dir_ + "/xdg/tavrin"}}) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        // Removing both trees makes each case create its whole path anew.
        fs::remove_all(dir_ + "/home");
        fs::remove_all(dir_ + "/xdg");
        ::setenv("HOME", (dir_ + "/home").c_str(), 1);
        // Only the leading slash of the case counts: the variable gets a path under dir_.
        if (c.xdg && c.xdg[0] == '/') {
            ::setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
        } else if (c.xdg) {
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        // Starting from the root proves that the call itself changed the directory.
        fs::current_path("/");
        EXPECT_EQ(DataDirectory(), c.expected);
        EXPECT_EQ(EnterDataDirectory(), c.expected);
        EXPECT_EQ(fs::current_path(), c.expected);
        EXPECT_EQ(fs::status(c.expected).permissions(), fs::perms::owner_all);
        // A second start finds it and leaves what is in it.
        std::ofstream(c.expected + "/nothing.db") << "kept";
        fs::current_path("/");
        EXPECT_EQ(EnterDataDirectory(), c.expected);
        EXPECT_TRUE(fs::exists(c.expected + "/nothing.db"));
    }
}

TEST_F(DataDirectoryTest, UnusableDirectoryLeavesTheCurrentOne) {
    // Nothing can be created beneath a regular file, even by root, so this failure does not depend
    // on permissions.
    std::ofstream(dir_ + "/a-file") << "not a directory";
    ::setenv("XDG_DATA_HOME", (dir_ + "/a-file").c_str(), 1);
    fs::current_path(dir_);
    EXPECT_EQ(EnterDataDirectory(), std::nullopt);
    EXPECT_EQ(fs::current_path(), dir_);
}

}  // namespace
