// The file-backed registry: keys are opened, never created; names without regard to case;
// the byte limit; read-only keys refuse writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;
using namespace tavrin::platform;

namespace {

// Runs the registry calls against real directories and files under a scratch root, which
// TAVRIN_REGISTRY_ROOT names while a test runs. Cases seed the keys they need, then go through
// Write and Read, which open and close a handle of their own, so that a value read back has passed
// through the store. Some cases bypass the calls and touch the files directly: a key is a
// directory, and a value is a file ending in ".value" that holds four bytes of type and then the
// data. A change to that layout or to the file modes therefore breaks tests here.
class RegistryTest : public ::testing::Test {
  protected:
    // Returns the open's error if there is no key, otherwise the result of RegSetValueExA; the
    // flush and close come after it and do not change what is returned.
    long Write(Hive hive, const char* key, const char* name, std::string_view data,
               std::uint32_t type = REG_SZ) {
        HKEY k = nullptr;
        long rc = RegOpenKeyExA(hive, key, KEY_ALL_ACCESS, &k);
        if (rc != ERROR_SUCCESS) return rc;
        rc = RegSetValueExA(k, name, type, data);
        RegFlushKey(k);
        RegCloseKey(k);
        return rc;
    }
    // The size argument of RegQueryValueExA works both ways: it takes the limit in and brings the
    // value's size out. The local copy lets callers pass a plain limit and ask for the size only
    // if they want it. If the open fails, data, type and size keep what the caller put there.
    long Read(Hive hive, const char* key, const char* name, std::string* data,
              std::uint32_t limit = 400, std::uint32_t* type = nullptr,
              std::uint32_t* size = nullptr) {
        HKEY k = nullptr;
        long rc = RegOpenKeyExA(hive, key, KEY_READ, &k);
        if (rc != ERROR_SUCCESS) return rc;
        std::uint32_t s = limit;
        rc = RegQueryValueExA(k, name, type, data, &s);
        if (size) *size = s;
        RegCloseKey(k);
        return rc;
    }
    // The order of these three members matters: root_ is read from scratch_, and rootSetting_ from
    // root_. They are destroyed in reverse, so the setting goes before the directory it names.
    tavrin::test::ScratchDir scratch_{"registry"};
    const std::string root_ = scratch_.str();
    tavrin::test::ScopedEnv rootSetting_{"TAVRIN_REGISTRY_ROOT", root_};
};

TEST_F(RegistryTest, OpenNeverCreatesAKey) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Software\\Missing", KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // A failed open leaves no trace at all, not even the hive's own directory.
    EXPECT_FALSE(fs::exists(HiveDirectory(Hive::CurrentUser)));
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "Software"));
    EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Software\\Missing", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(HiveDirectory(Hive::CurrentUser) + "/Software/Missing"));
}

TEST_F(RegistryTest, HivesAreSeparateStores) {
    ASSERT_TRUE(SeedKey(Hive::LocalMachine, "SoftWare\\VideoLAN\\VLC"));
    ASSERT_EQ(Write(Hive::LocalMachine, "SoftWare\\VideoLAN\\VLC", "InstallDir", "/opt/vlc"),
              ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, "SoftWare\\VideoLAN\\VLC", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HiveDirectory(Hive::LocalMachine), root_ + "/HKEY_LOCAL_MACHINE");
    EXPECT_EQ(HiveDirectory(Hive::CurrentUser), root_ + "/HKEY_CURRENT_USER");
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreLetterCase) {
    ASSERT_TRUE(SeedKey(Hive::LocalMachine, "SoftWare\\Clients\\Media\\VLC\\InstallInfo"));
    // Seeding again in another spelling reuses the key instead of making a second one.
    ASSERT_TRUE(SeedKey(Hive::LocalMachine, "SOFTWARE\\clients\\MEDIA\\vlc\\installinfo"));
    // Counts the entries directly under the hive: a second spelling of the first path part would
    // make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(HiveDirectory(Hive::LocalMachine)),
                            fs::directory_iterator()),
              1);
    ASSERT_EQ(Write(Hive::LocalMachine, "software\\clients\\media\\vlc\\INSTALLINFO",
                    "ReinstallCommand", "x"),
              ERROR_SUCCESS);
    // Same value in another spelling, so it replaces "x"; the read below, in a third spelling,
    // must find "yz".
    ASSERT_EQ(Write(Hive::LocalMachine, "SoftWare\\Clients\\Media\\VLC\\InstallInfo",
                    "REINSTALLCOMMAND", "yz"),
              ERROR_SUCCESS);
    std::string data;
    EXPECT_EQ(Read(Hive::LocalMachine, "Software\\Clients\\Media\\VLC\\InstallInfo",
                   "reinstallcommand", &data),
              ERROR_SUCCESS);
    EXPECT_EQ(data, "yz");
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "K"));
    // The length is given because the text has a NUL as its second byte; without it the string
    // would end after "a".
    const std::string bytes("a\0b/\\%.value", 12);
    // The name holds a slash, a backslash and a percent sign, none of which may be taken as a path
    // or change the name on the way to a file and back.
    ASSERT_EQ(Write(Hive::CurrentUser, "K", "name/with\\odd%chars", bytes, REG_SZ), ERROR_SUCCESS);
    ASSERT_EQ(Write(Hive::CurrentUser, "K", "1001", std::string("\0\0\0\0", 4), REG_DWORD),
              ERROR_SUCCESS);
    std::string data;
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(Read(Hive::CurrentUser, "K", "name/with\\odd%chars", &data, 400, &type, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, bytes);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(Read(Hive::CurrentUser, "K", "1001", &data, 400, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, std::string("\0\0\0\0", 4));
    EXPECT_EQ(Read(Hive::CurrentUser, "K", "missing", &data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ByteLimitIncludesEverything) {
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "K"));
    struct Case {
        std::size_t length;
        long expected;
    };
    // The limit is inclusive: 400 bytes fit a limit of 400, and 401 do not.
    for (Case c :
         {Case{399, ERROR_SUCCESS}, Case{400, ERROR_SUCCESS}, Case{401, ERROR_MORE_DATA}}) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(Write(Hive::CurrentUser, "K", "v", std::string(c.length, 'x')), ERROR_SUCCESS);
        std::string data = "untouched";
        std::uint32_t size = 0;
        EXPECT_EQ(Read(Hive::CurrentUser, "K", "v", &data, 400, nullptr, &size), c.expected);
        // The full size is reported on refusal too, so a caller given ERROR_MORE_DATA learns that
        // 401 bytes are needed, while its data stays as it was.
        EXPECT_EQ(size, c.length);
        EXPECT_EQ(data, c.expected == ERROR_SUCCESS ? std::string(c.length, 'x') : "untouched");
    }
}

// A value file far larger than any limit (a sparse 4 GiB file here) is judged by its size:
// nothing of it is read. Files that are no regular file are no values.
TEST_F(RegistryTest, HugeValueIsRefusedBeforeItIsRead) {
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "K"));
    ASSERT_EQ(Write(Hive::CurrentUser, "K", "v", "x", REG_SZ), ERROR_SUCCESS);
    const std::string file = HiveDirectory(Hive::CurrentUser) + "/K/v.value";
    // The first 4 bytes are the type, so the data is 2^32 bytes long, one more than 32 bits can
    // hold. A size that wrapped would come out as 0 and pass the limit of 16; it must stop at
    // UINT32_MAX instead. Growing the file keeps its start, which is why the type still reads as
    // REG_SZ.
    ASSERT_EQ(::truncate(file.c_str(), 4 + (std::int64_t{1} << 32)), 0);
    std::string data = "untouched";
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(Read(Hive::CurrentUser, "K", "v", &data, 16, &type, &size), ERROR_MORE_DATA);
    EXPECT_EQ(data, "untouched");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, UINT32_MAX);  // as much as the size can say
    // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that opened it
    // that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo((HiveDirectory(Hive::CurrentUser) + "/K/fifo.value").c_str(), 0600), 0);
    EXPECT_EQ(Read(Hive::CurrentUser, "K", "fifo", &data), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(::truncate(file.c_str(), 2), 0);  // shorter than its type
    EXPECT_EQ(Read(Hive::CurrentUser, "K", "v", &data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WritesAreRefusedWhereNotAllowed) {
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "Open"));
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "Locked"));
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "ValueLocked"));
    ASSERT_EQ(Write(Hive::CurrentUser, "ValueLocked", "fixed", "1"), ERROR_SUCCESS);
    const std::string hive = HiveDirectory(Hive::CurrentUser);
    ::chmod((hive + "/Locked").c_str(), 0500);
    ::chmod((hive + "/ValueLocked/fixed.value").c_str(), 0400);

    // Opened for reading only.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Open", KEY_READ, &key), ERROR_SUCCESS);
    // The key itself is writable; the refusal comes from the access asked for when it was opened.
    EXPECT_EQ(RegSetValueExA(key, "v", REG_SZ, "x"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    // Read-only key or value, also for root.
    EXPECT_EQ(Write(Hive::CurrentUser, "Locked", "v", "x"), ERROR_ACCESS_DENIED);
    // The key's directory can be written, so the refusal has to come from the mode of the value
    // file itself. Replacing the file by a rename would get past that mode.
    EXPECT_EQ(Write(Hive::CurrentUser, "ValueLocked", "fixed", "2"), ERROR_ACCESS_DENIED);
    // The lock covers one value only; its neighbour in the same key can still be made.
    EXPECT_EQ(Write(Hive::CurrentUser, "ValueLocked", "other", "2"), ERROR_SUCCESS);
    std::string data;
    EXPECT_EQ(Read(Hive::CurrentUser, "ValueLocked", "fixed", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "1");
    // The refused write must not leave an empty or partial value behind.
    EXPECT_EQ(Read(Hive::CurrentUser, "Locked", "v", &data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, CurrentUserStoreIsOwnerOnly) {
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "A\\B"));
    ASSERT_EQ(Write(Hive::CurrentUser, "A\\B", "v", "secret"), ERROR_SUCCESS);
    const std::string hive = HiveDirectory(Hive::CurrentUser);
    // Checks the levels above the seeded key as well, since SeedKey made them on the way.
    for (const std::string& path : {hive, hive + "/A", hive + "/A/B"}) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << path;
    }
    EXPECT_EQ(fs::status(hive + "/A/B/v.value").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RegistryTest, KeyPathsCannotLeaveTheHive) {
    ASSERT_TRUE(SeedKey(Hive::CurrentUser, "A"));
    HKEY key = nullptr;
    // "A\\.." and "." name directories that do exist on disk, so not finding them shows that the
    // name was refused. The other two would be missing anyway; for them it is the failing SeedKey
    // that shows the refusal.
    for (const char* path : {"A\\..", "..\\HKEY_LOCAL_MACHINE", "A/B", "."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, path, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(SeedKey(Hive::CurrentUser, path));
    }
}

// A user's store that does not exist is made from the machine's defaults at the first use,
// owner-only; one that exists is left as it is, and without defaults nothing is made.
TEST_F(RegistryTest, UserStoreIsMadeFromTheDefaultsAtFirstUse) {
    const char* zone = "Software\\Zones\\4";
    ASSERT_TRUE(SeedKey(Hive::DefaultUser, zone));
    ASSERT_EQ(Write(Hive::DefaultUser, zone, "1400", std::string("\3\0\0\0", 4), REG_DWORD),
              ERROR_SUCCESS);
    // A key without values, to see that the copy takes empty keys along.
    ASSERT_TRUE(SeedKey(Hive::DefaultUser, "Software\\New Windows"));
    ::symlink("/etc", (HiveDirectory(Hive::DefaultUser) + "/Software/Linked").c_str());
    // The defaults are open for others to read (0755), unlike the copy made from them, which must
    // be 0700. Modes can therefore not simply be carried over.
    EXPECT_EQ(fs::status(HiveDirectory(Hive::DefaultUser)).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);

    const std::string hive = HiveDirectory(Hive::CurrentUser);
    // Asking for the directory's name does not make the store, so the Read below is its first use.
    ASSERT_FALSE(fs::exists(hive));
    std::string data;
    ASSERT_EQ(Read(Hive::CurrentUser, "software\\zones\\4", "1400", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("\3\0\0\0", 4));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Software\\New Windows", KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The link in the defaults leads out of the store to /etc; the copy must not offer it as a
    // key.
    EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Software\\Linked", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    for (const std::string& path : {hive, hive + "/Software", hive + "/Software/Zones/4"}) {
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << path;
    }
    EXPECT_EQ(fs::status(hive + "/Software/Zones/4/1400.value").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // The two entries are the default hive and the user's; a working copy left beside them would
    // make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2)
        << "no copy left aside";

    // The user's own changes stay the user's: the defaults are not written, and a key the
    // user's store lacks is not brought back from them.
    ASSERT_EQ(Write(Hive::CurrentUser, zone, "1400", std::string("\0\0\0\0", 4), REG_DWORD),
              ERROR_SUCCESS);
    ASSERT_EQ(Read(Hive::DefaultUser, zone, "1400", &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("\3\0\0\0", 4));
    // Removes a key that came from the defaults. The store itself still exists, so the next open
    // must not copy again.
    fs::remove_all(hive + "/Software/New Windows");
    EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Software\\New Windows", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NoDefaultsMakeNoUserStore) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(Hive::CurrentUser, "Software", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(HiveDirectory(Hive::CurrentUser)));
    // Looks at the whole root, so a half-made store under another name would show too.
    EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
