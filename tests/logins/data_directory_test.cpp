// The desktop entry's data directory: made owner-only, entered, from XDG_DATA_HOME or HOME.
#include "logins/data_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scratch.h"

namespace fs = std::filesystem;
using namespace tavrin::logins;

namespace {

// Members are built in the order declared: dir_ needs scratch_, and both environment overrides
// come after dir_, so home_ can point below it. Reordering them would read dir_ before it is set.
class DataDirectoryTest : public ::testing::Test {
  protected:
    // Runs before the members are destroyed, so the process is back in its starting directory
    // before scratch_ goes.
    void TearDown() override { fs::current_path(start_); }
    tavrin::test::ScratchDir scratch_{"data"};
    const std::string dir_ = scratch_.str();
    const fs::path start_ = fs::current_path();
    tavrin::test::ScopedEnv home_{"HOME", dir_ + "/home"};
    tavrin::test::ScopedEnv xdg_{"XDG_DATA_HOME", nullptr};
};

TEST_F(DataDirectoryTest, MadeAndEntered) {
    struct Case {
        const char* xdg;
        std::string expected;
    };
    // Unset, empty and relative values all fall back to HOME's .local/share; an absolute one is
    // used, with /tavrin appended.
    for (const Case& c : {Case{nullptr, dir_ + "/home/.local/share/tavrin"},
                          Case{"", dir_ + "/home/.local/share/tavrin"},
                          Case{"relative/data", dir_ + "/home/.local/share/tavrin"},
                          Case{"/placeholder", dir_ + "/xdg/tavrin"}}) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        // The first three cases expect the same path, so without this the later ones would find
        // the directory already made and test no creation.
        fs::remove_all(dir_ + "/home");
        fs::remove_all(dir_ + "/xdg");
        // The absolute case's text only selects this branch; the value set lies in the scratch
        // directory, whose path is known only at run time.
        if (c.xdg && c.xdg[0] == '/') {
            xdg_.Set(dir_ + "/xdg");
        } else {
            xdg_.Set(c.xdg);
        }
        fs::current_path("/");
        EXPECT_EQ(DataDirectory(), c.expected);
        EXPECT_EQ(EnterDataDirectory(), c.expected);
        EXPECT_EQ(fs::current_path(), c.expected);
        // An exact match with 0700: a single group or other bit fails it.
        EXPECT_EQ(fs::status(c.expected).permissions(), fs::perms::owner_all);
        // A second start finds it and leaves what is in it.
        std::ofstream(c.expected + "/nothing.db") << "kept";
        // Leaves again, so that the second call has to enter an existing directory.
        fs::current_path("/");
        EXPECT_EQ(EnterDataDirectory(), c.expected);
        EXPECT_TRUE(fs::exists(c.expected + "/nothing.db"));
    }
}

TEST_F(DataDirectoryTest, UnusableDirectoryLeavesTheCurrentOne) {
    std::ofstream(dir_ + "/a-file") << "not a directory";
    // A regular file as the parent: no directory can be made below it, whatever the user's rights.
    xdg_.Set(dir_ + "/a-file");
    fs::current_path(dir_);
    EXPECT_EQ(EnterDataDirectory(), std::nullopt);
    EXPECT_EQ(fs::current_path(), dir_);
}

// tavrinctl's and the wall's store: ./nothing.db when it exists, else the data directory's, and
// the one passed over named; none when the two are one file.
TEST_F(DataDirectoryTest, LoginStoreIsTheCurrentDirectorysElseTheDataDirectorys) {
    const std::string data = dir_ + "/home/.local/share/tavrin";
    const std::string work = dir_ + "/work";
    fs::create_directories(data);
    fs::create_directories(work);
    struct Case {
        bool here;
        bool inData;
        std::string from;  // the directory started in
        LoginStore expected;
    };
    for (const Case& c : {
             // With no file in either place the data directory's path is still chosen, and nothing
             // counts as passed over.
             Case{false, false, work, {data + "/nothing.db", ""}},
             Case{false, true, work, {data + "/nothing.db", ""}},
             Case{true, false, work, {"./nothing.db", ""}},
             Case{true, true, work, {"./nothing.db", data + "/nothing.db"}},
             Case{true, true, data, {"./nothing.db", ""}},
         }) {
        fs::remove(work + "/nothing.db");
        fs::remove(data + "/nothing.db");
        // In the last case c.from is data, so both flags write one file.
        if (c.here) std::ofstream(c.from + "/nothing.db") << "x";
        if (c.inData) std::ofstream(data + "/nothing.db") << "x";
        fs::current_path(c.from);
        const LoginStore store = ChooseLoginStore(DataDirectory());
        SCOPED_TRACE(std::to_string(c.here) + std::to_string(c.inData) + " from " + c.from);
        EXPECT_EQ(store.path, c.expected.path);
        EXPECT_EQ(store.other, c.expected.other);
        const std::string note = LoginStoreNote(store, "--store " + store.other);
        // Only the fourth case, with two separate files, gives a note.
        EXPECT_EQ(note.empty(), c.expected.other.empty()) << note;
        if (!note.empty()) {
            EXPECT_EQ(note, "logins from ./nothing.db; " + data +
                                "/nothing.db also exists, not read (--store " + data +
                                "/nothing.db reads it)");
        }
    }
}

}  // namespace
