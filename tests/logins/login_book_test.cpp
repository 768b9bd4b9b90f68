// The login book: a credentials file's pairs, defaults and refusals, and the logins the
// encrypted store remembers per host.

#include "logins/login_book.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "credentials/credential_store.h"
#include "tests/support/scratch_fixture.h"

namespace tavrin::logins {
namespace {

namespace fs = std::filesystem;

using LoginBookTest = test::ScratchFiles;

using LoginFile = LoginBookTest;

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

// LoginBook::ReadFile as another user (a child process with uid and gid uid), with
// CREDENTIALS_DIRECTORY set to credentialsDirectory (unset when empty): "read" when the file
// was read and holds the default pair, else the error.
std::string ReadFileAs(uid_t uid, const std::string& path,
                       const std::string& credentialsDirectory) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string said = "cannot become the user";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
            ::setresuid(uid, uid, uid) == 0) {
            if (credentialsDirectory.empty())
                ::unsetenv("CREDENTIALS_DIRECTORY");
            else
                ::setenv("CREDENTIALS_DIRECTORY", credentialsDirectory.c_str(), 1);
            LoginBook book;
            std::string error;
            said = !book.ReadFile(path, error)                 ? error
                   : book.For("10.9.9.9")->userName == "admin" ? "read"
                                                               : "read, but not whole";
        }
        const ssize_t ignored = ::write(out[1], said.data(), said.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

// systemd hands a LoadCredential= file over in one of two ways: the service user's own, 0400
// (systemd 252), or root's, 0440, with an ACL entry for the user (newer systemd). The service
// user reads both in $CREDENTIALS_DIRECTORY; a file that another user can read, in that
// directory or anywhere else, or the same file outside it, stays refused.
TEST_F(LoginFile, SystemdCredentialsBothWaysNothingLooser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: files of root's, read as another user";
    ASSERT_EQ(std::system("command -v setfacl >/dev/null"), 0) << "setfacl (Debian's acl)";
    constexpr uid_t kService = 65534, kOther = 12345;
    const auto acl = [](const std::string& entries, const std::string& path) {
        return std::system(("setfacl -m " + entries + " " + path).c_str()) == 0;
    };
    const auto file = [&](const fs::path& path, uid_t owner, mode_t mode) {
        std::string p = path.string();
        std::ofstream(p) << "* admin s3cret\n";
        EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(p.c_str(), mode), 0);
        return p;
    };
    ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);  // only the names below lead anywhere
    // Newer systemd's: the directory and its files root's, with ACL entries for the user.
    const fs::path fresh = dir_ / "credentials";
    fs::create_directory(fresh);
    ASSERT_EQ(::chmod(fresh.c_str(), 0500), 0);
    ASSERT_TRUE(acl("u:65534:rx", fresh.string()));
    const std::string aclFile = file(fresh / "logins", 0, 0440);
    ASSERT_TRUE(acl("u:65534:r", aclFile));
    const std::string shared = file(fresh / "shared", 0, 0440);
    ASSERT_TRUE(acl("u:65534:r,u:12345:r", shared));
    const std::string outside = file(dir_ / "outside", kService, 0644);
    fs::create_symlink(outside, fresh / "link");
    // systemd 252's: the directory and its files the user's own.
    const fs::path old = dir_ / "credentials-252";
    fs::create_directory(old);
    const std::string ownFile = file(old / "logins", kService, 0400);
    ASSERT_EQ(::chown(old.c_str(), kService, kService), 0);
    ASSERT_EQ(::chmod(old.c_str(), 0500), 0);
    // Elsewhere: the same kinds of file in a directory anyone may enter.
    const fs::path open = dir_ / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string openAcl = file(open / "logins", 0, 0440);
    ASSERT_TRUE(acl("u:65534:r", openAcl));
    const std::string groupReadable = file(open / "group", kService, 0640);

    struct Case {
        std::string path, credentialsDirectory;
        const char* result;
    } cases[] = {
        {aclFile, fresh.string(), "read"},
        {(fs::path(fresh.string() + "/") / "." / "logins").string(), fresh.string(), "read"},
        {ownFile, old.string(), "read"},
        {ownFile, "", "read"},
        {aclFile, "", "belongs to another user (0)"},
        {aclFile, old.string(), "belongs to another user (0)"},
        {shared, fresh.string(), "belongs to another user (0)"},
        {(fresh / "link").string(), fresh.string(), "is a symbolic link"},
        {openAcl, open.string(), "belongs to another user (0)"},
        {groupReadable, open.string(), "open to others (mode 0640)"},
        {groupReadable, fresh.string(), "open to others (mode 0640)"},
    };
    for (const Case& c : cases) {
        const std::string said = ReadFileAs(kService, c.path, c.credentialsDirectory);
        EXPECT_NE(said.find(c.result), std::string::npos)
            << c.path << " in " << c.credentialsDirectory << ": " << said;
        EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
    }
    // The shared file is indeed another user's to read, wherever it is linked from.
    const std::string sharedLink = (open / "shared").string();
    ASSERT_EQ(::link(shared.c_str(), sharedLink.c_str()), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool read =
            ::setgroups(0, nullptr) == 0 && ::setresgid(kOther, kOther, kOther) == 0 &&
            ::setresuid(kOther, kOther, kOther) == 0 && ::open(sharedLink.c_str(), O_RDONLY) >= 0;
        ::_exit(read ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << "uid 12345 could not read the shared file";
}

using LoginStore = LoginBookTest;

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
}  // namespace tavrin::logins
