// Console window slots: the lowest free one, held while its holder lives, one set per display.
#include "console/window_slot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavrin::console {
namespace {

class WindowSlotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/window-slot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        dir_ = base_ + "/tavrin";
    }
    void TearDown() override { std::filesystem::remove_all(base_); }
    std::string base_, dir_;
};

TEST_F(WindowSlotTest, LowestFreeSlotWhileHeld) {
    WindowSlot first = WindowSlot::Take(dir_, ":0");
    std::optional<WindowSlot> second = WindowSlot::Take(dir_, ":0");
    WindowSlot third = WindowSlot::Take(dir_, ":0");
    EXPECT_TRUE(first.held());
    EXPECT_EQ(first.index(), 0);
    EXPECT_EQ(second->index(), 1);
    EXPECT_EQ(third.index(), 2);
    second.reset();  // a console closed: its place is the next one's
    EXPECT_EQ(WindowSlot::Take(dir_, ":0").index(), 1);
    // Another display has places of its own.
    EXPECT_EQ(WindowSlot::Take(dir_, ":1").index(), 0);
    // The directory is the user's alone.
    struct stat st {};
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WindowSlotTest, AllTakenOrNoDirectoryGivesTheFirstPlace) {
    std::vector<WindowSlot> all;
    for (int i = 0; i < WindowSlot::kSlots; ++i) all.push_back(WindowSlot::Take(dir_, ":0"));
    EXPECT_EQ(all.back().index(), WindowSlot::kSlots - 1);
    const WindowSlot extra = WindowSlot::Take(dir_, ":0");
    EXPECT_FALSE(extra.held());
    EXPECT_EQ(extra.index(), 0);
    const WindowSlot nowhere = WindowSlot::Take(base_ + "/no/such/dir", ":0");
    EXPECT_FALSE(nowhere.held());
    EXPECT_EQ(WindowSlot::Take("", ":0").index(), 0);
}

TEST(WindowSlotDirectory, FromTheEnvironment) {
    struct Case {
        const char* runtime;
        const char* cache;
        const char* home;
        const char* directory;
    } cases[] = {
        {"/run/user/1000", "/c", "/h", "/run/user/1000/tavrin"},
        {nullptr, "/c", "/h", "/c/tavrin"},
        {"relative", "also-relative", "/h", "/h/.cache/tavrin"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        for (auto [name, value] : {std::pair{"XDG_RUNTIME_DIR", c.runtime},
                                   std::pair{"XDG_CACHE_HOME", c.cache}, std::pair{"HOME", c.home}})
            value ? setenv(name, value, 1) : unsetenv(name);
        EXPECT_EQ(WindowSlot::DefaultDirectory(), c.directory) << c.directory;
    }
}

}  // namespace
}  // namespace tavrin::console
