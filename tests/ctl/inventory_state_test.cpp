// The inventory after a crash and against planted files: a killed writer's temporary file goes
// at the next start, a link planted where the temporary file is made is never followed, and
// without HOME the file goes to the account's home, never to a shared directory.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ctl/inventory_file.h"
#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InventoryState, StaleTemporaryOfAKilledWriterIsRemovedAtStart) {
    const test::ScratchDir dir("inventory");
    const fs::path path = fs::path(dir.path()) / "inventory.json";
    {
        InventoryFile first(path.string());
        first.Note("10.77.1.1", 1000);
        ASSERT_TRUE(first.Save());
    }
    // What `kill -9` in the middle of a write leaves: a temporary file of a process gone.
    const fs::path stale = path.string() + ".tmp4194301";
    std::ofstream(stale) << std::string(4096, '{');
    const fs::path unrelated = path.string() + ".tmpx";  // not a name the writers use
    std::ofstream(unrelated) << "keep";
    InventoryFile next(path.string());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_EQ(next.Hosts().count("10.77.1.1"), 1u);
}

TEST(InventoryState, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    const test::ScratchDir dir("inventory");
    const fs::path path = fs::path(dir.path()) / "inventory.json";
    const fs::path victim = fs::path(dir.path()) / "victim";
    std::ofstream(victim) << "precious";
    InventoryFile inventory(path.string());
    // Planted after the start, where this process will write next.
    const fs::path planted = path.string() + ".tmp" + std::to_string(::getpid());
    fs::create_symlink(victim, planted);
    ASSERT_TRUE(fs::is_symlink(planted));
    inventory.Note("10.77.1.2", 2000);
    ASSERT_TRUE(inventory.Save());
    EXPECT_EQ(Contents(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_NE(Contents(path).find("10.77.1.2"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

TEST(InventoryState, WithoutHomeTheAccountsHomeNotTmp) {
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const std::string home = account->pw_dir;
    const test::ScopedEnv noState("XDG_STATE_HOME", nullptr);
    const test::ScopedEnv noHome("HOME", nullptr);
    const std::string path = DefaultInventoryPath();
    EXPECT_EQ(path.rfind("/tmp/", 0), std::string::npos) << path;
    if (home.empty() || home == "/") {
        EXPECT_EQ(path, "");
    } else {
        EXPECT_EQ(path, home + "/.local/state/tavrin/tavrinctl-inventory.json");
    }
    const test::ScopedEnv relative("XDG_STATE_HOME", "state");  // not absolute: ignored
    EXPECT_EQ(DefaultInventoryPath(), path);
}

}  // namespace
}  // namespace tavrin::ctl
