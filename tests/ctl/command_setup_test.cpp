// Which store of logins tavrinctl reads: the searcher's data directory's wherever it is
// started, a ./nothing.db first, and a note when both exist.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "credentials/credential_store.h"
#include "ctl/command_line.h"
#include "ctl/command_setup.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_fixture.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;

using LoginStoreChoice = test::ScratchFiles;

// Started from any directory, tavrinctl finds the logins the menu's searcher saved in the data
// directory's store; a ./nothing.db there still comes first, and the note names both.
TEST_F(LoginStoreChoice, LoginsFromTheMenusStoreWhereverStarted) {
    const std::string home = (dir_ / "home").string();
    const std::string data = home + "/.local/share/tavrin";
    const std::string work = (dir_ / "work").string();
    fs::create_directories(data);
    fs::create_directories(work);
    std::ofstream(dir_ / "key") << "0123456789abcdef\n";
    fs::permissions(dir_ / "key", fs::perms::owner_read | fs::perms::owner_write);
    const test::ScopedEnv key("TAVRIN_CREDENTIAL_KEY_FILE", (dir_ / "key").string());
    const test::ScopedEnv homeEnv("HOME", home);
    const test::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    const auto save = [](const std::string& db, const std::string& user) {
        credentials::CreateCredentialStore(db);
        credentials::SaveCredentials(db, "10.0.0.1", user, "pw", true, {}, {});
    };
    save(data + "/nothing.db", "menu");
    const fs::path start = fs::current_path();
    fs::current_path(work);
    CtlOptions o;
    o.hosts = {"10.0.0.1"};
    ctl::Setup fromMenu;
    ASSERT_EQ(Prepare(o, fromMenu, true), kExitOk);
    ASSERT_NE(fromMenu.logins.For("10.0.0.1"), nullptr);
    EXPECT_EQ(fromMenu.logins.For("10.0.0.1")->userName, "menu");
    EXPECT_EQ(fromMenu.storeNote, "");
    EXPECT_EQ(fromMenu.loginsNote, "");

    save(work + "/nothing.db", "terminal");
    ctl::Setup both;
    ASSERT_EQ(Prepare(o, both, true), kExitOk);
    fs::current_path(start);
    ASSERT_NE(both.logins.For("10.0.0.1"), nullptr);
    EXPECT_EQ(both.logins.For("10.0.0.1")->userName, "terminal");
    EXPECT_EQ(both.storeNote, "logins from ./nothing.db; " + data +
                                  "/nothing.db also exists, not read (--store " + data +
                                  "/nothing.db reads it)");
}

}  // namespace
}  // namespace tavrin::ctl
