// tavrinctl's logins: the credentials file (its lines, its mode, what is no regular file)
// and the searcher's store.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "credentials/credential_store.h"
#include "ctl/login_book.h"
#include "tests/ctl/temp_dir.h"
#include "tests/support/scratch.h"

namespace tavrin::ctl {
namespace {

namespace fs = std::filesystem;

using LoginFile = TempDir;

TEST_F(LoginFile, PairsDefaultsCommentsAndModes) {
    const std::string good = Write("good",
                                   "# campus logins\n\n10.1.1.1 admin pass word\r\n"
                                   "* operator s3cret\n  10.1.1.2\tadmin2  x  \n",
                                   0600);
    LoginBook book;
    std::string error;
    ASSERT_TRUE(book.ReadFile(good, error)) << error;
    EXPECT_EQ(book.For("10.1.1.1")->password, "pass word");
    EXPECT_EQ(book.For("10.1.1.2")->userName, "admin2");
    EXPECT_EQ(book.For("10.1.1.2")->password, "x");
    EXPECT_EQ(book.For("10.9.9.9")->userName, "operator");

    struct Case {
        const char* text;
        mode_t mode;
        const char* error;
    } cases[] = {
        {"* admin s3cret\n", 0644, "open to others (mode 0644)"},
        {"* admin s3cret\n", 0640, "open to others (mode 0640)"},
        {"* admin s3cret\n", 0602, "open to others"},
        {"10.1.1.1 admin\n", 0600, "line 1: want ADDRESS USER PASSWORD"},
        {"# ok\nhost.example admin s3cret\n", 0600, "line 2"},
        {"10.1.1.300 admin s3cret\n", 0400, "line 1"},
    };
    for (const Case& c : cases) {
        LoginBook other;
        error.clear();
        EXPECT_FALSE(other.ReadFile(Write("bad", c.text, c.mode), error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    LoginBook none;
    EXPECT_FALSE(none.ReadFile((dir_ / "missing").string(), error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
    EXPECT_FALSE(none.ReadFile(dir_.string(), error));
}

// What is no regular file of the user's own is refused at once, named, before any read: a
// pipe (whose open would wait for a writer), a symbolic link (even to a good file), a device.
TEST_F(LoginFile, PipeLinkAndDeviceRefusedAtOnce) {
    const std::string good = Write("good", "* admin s3cret\n", 0600);
    const std::string pipe = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string link = (dir_ / "link").string();
    fs::create_symlink(good, link);
    const std::pair<std::string, const char*> cases[] = {
        {pipe, "is not a regular file"},
        {link, "is a symbolic link"},
        {"/dev/null", "is not a regular file"},
    };
    for (const auto& [path, why] : cases) {
        ::alarm(5);  // a hang ends the test instead of waiting for ctest's time-out
        LoginBook book;
        std::string error;
        EXPECT_FALSE(book.ReadFile(path, error)) << path;
        ::alarm(0);
        EXPECT_NE(error.find("credentials file " + path + " " + why), std::string::npos) << error;
        EXPECT_TRUE(book.empty());
    }
}

using LoginStore = TempDir;

TEST_F(LoginStore, RemembersPasswordsPerHostFromTheSearchersStore) {
    const std::string key = Write("key", "0123456789abcdef\n", 0600);
    const test::ScopedEnv keyFile("TAVRIN_CREDENTIAL_KEY_FILE", key);
    const std::string db = (dir_ / "nothing.db").string();
    credentials::CreateCredentialStore(db);
    credentials::SaveCredentials(db, "10.1.1.1", "admin", "pw1", true, {}, {});
    credentials::SaveCredentials(db, "10.1.1.2", "guest", "", false, {}, {});
    credentials::SaveCredentials(db, "10.1.1.2", "admin", "pw2", true, {}, {});
    LoginBook book;
    book.ReadStore(db);
    ASSERT_NE(book.For("10.1.1.1"), nullptr);
    EXPECT_EQ(book.For("10.1.1.1")->password, "pw1");
    ASSERT_NE(book.For("10.1.1.2"), nullptr);
    EXPECT_EQ(book.For("10.1.1.2")->userName, "admin");  // the row without a password is no login
    EXPECT_EQ(book.For("10.1.1.3"), nullptr);
    LoginBook missing;
    missing.ReadStore((dir_ / "none.db").string());
    EXPECT_TRUE(missing.empty());
}

}  // namespace
}  // namespace tavrin::ctl
