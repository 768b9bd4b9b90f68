// Console window slots: the lowest free one, held while its holder lives, one set per display.
#include "console/window_slot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "tests/support/scratch.h"

namespace tavrin::console {
namespace {

// Checks that taking a window slot gives the lowest free index for a directory and display, and
// that the index stays occupied as long as the returned object lives. The fixture only names a
// slot directory inside a scratch directory, so the first take has to make it. A separate case
// feeds the default directory lookup from environment variables.
class WindowSlotTest : public ::testing::Test {
  protected:
    test::ScratchDir scratch_{"window-slot"};
    const std::string base_ = scratch_.str();
    const std::string dir_ = base_ + "/tavrin";
};

TEST_F(WindowSlotTest, LowestFreeSlotWhileHeld) {
    WindowSlot first = WindowSlot::Take(dir_, ":0");
    // Kept in an optional so that this slot can be released in mid-test while the first and third
    // stay held; the gap at 1 must be filled before index 3 is used.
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
    // The vector keeps the slots held; if each were dropped at once, every pass would get index 0
    // again.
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
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr), cache("XDG_CACHE_HOME", nullptr),
        home("HOME", nullptr);
    // A relative path counts as unset: in the third row both XDG values are passed over and HOME
    // gives the result.
    for (const Case& c : cases) {
        runtime.Set(c.runtime);
        cache.Set(c.cache);
        home.Set(c.home);
        EXPECT_EQ(WindowSlot::DefaultDirectory(), c.directory) << c.directory;
    }
}

}  // namespace
}  // namespace tavrin::console
