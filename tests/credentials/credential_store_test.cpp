// The credential store against the real encrypted file: the statement table of
// SaveCredentials, the failure rows, and the key setting.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "credentials/credential_key.h"
#include "credentials/credential_store.h"
#include "tests/support/scratch.h"
#include "tests/support/secrets.h"

namespace fs = std::filesystem;
using namespace tavrin::credentials;

namespace {

using Strings = std::vector<std::string>;
using Secrets = std::vector<tavrin::Secret>;
using tavrin::test::Revealed;

// Drives the credential store and its key lookup through real files in scratch directories, then
// checks the results from outside with a separate SQLCipher connection, raw file bytes,
// permissions and captured stderr. Store cases name a key file in the environment, create the
// database and run logins as a load followed by a save, since the save takes the lists that the
// load filled. Key cases start with no key file set and a configuration directory of their own, so
// that key generation can be seen. A row without a password stands for a user whose password is
// not remembered.
struct Row {
    std::string user;
    std::optional<std::string> password;
    bool operator==(const Row&) const = default;
};

// A key file as an operator makes one: readable by its owner only.
void WriteKeyFile(const std::string& path, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is written
    // before the mode is set. The explicit chmod makes the result independent of the umask, and
    // truncation lets a case write several keys to one path.
    std::ofstream(path, std::ios::trunc) << content;
    ::chmod(path.c_str(), 0600);
}

// Returns at most n bytes: a shorter file gives its whole content, and one that cannot be opened
// gives an empty string because gcount is then 0. Cases pass 1 << 20 to compare whole files of up
// to 1 MiB.
std::string FileBytes(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Gives each case a fresh directory, a 16-character key and a database path where nothing exists
// yet. Members are initialised in order of declaration, so the scratch directory must stay first,
// then the paths built from it, then the environment setting that names the key file.
class CredentialStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { UseKey("K3y-of-16-chars!"); }
    // The cipher defaults are process-wide, so a case that changes them would affect the
    // connections of later cases. TearDown puts them back even when an assertion ended the case
    // early.
    void TearDown() override { SetCipherDefaults(1024, 64000); }
    // The library's defaults for new connections, as another SQLCipher version has others.
    static void SetCipherDefaults(int pageSize, int kdfIter) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        const std::string sql = "PRAGMA cipher_default_page_size = " + std::to_string(pageSize) +
                                "; PRAGMA cipher_default_kdf_iter = " + std::to_string(kdfIter) +
                                ";";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The newline ends the line in the file and is not part of the key; Rows passes the 16
    // characters without it.
    void UseKey(const std::string& key) { WriteKeyFile(keyFile_, key + "\n"); }
    // Every row of the table for ip, read with its own connection and the given key.
    std::vector<Row> Rows(const std::string& ip, const std::string& key = "K3y-of-16-chars!") {
        sqlite3* db = nullptr;
        std::vector<Row> rows;
        // Read-only mode does not create a missing file: the open fails and the result is empty.
        if (sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_key(db, key.data(), static_cast<int>(key.size()));
            sqlite3_stmt* s = nullptr;
            // sqlite3_key does not check the key; a wrong key or other cipher settings show only
            // here, when the file is first read. Then s stays null, the calls on it return errors
            // instead of a row, and the caller gets an empty list, which several cases expect.
            // Rowid order lets cases compare whole vectors.
            sqlite3_prepare_v2(db, "select usrname,passwd from usrinfo where ip=? order by rowid;",
                               -1, &s, nullptr);
            sqlite3_bind_text(s, 1, ip.data(), static_cast<int>(ip.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(s) == SQLITE_ROW) {
                Row row{reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), std::nullopt};
                // NULL is a forgotten password and becomes an empty optional, while
                // LoadCredentials reports it as empty text. sqlite3_column_text returns a null
                // pointer for NULL, from which no string may be built.
                if (sqlite3_column_type(s, 1) != SQLITE_NULL)
                    row.password = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                rows.push_back(row);
            }
            sqlite3_finalize(s);
        }
        // A failed open can still hand back a handle, so the close stands outside the if; closing
        // a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    // A login as the dialog does it: load when it opens, save after the check.
    void Login(const std::string& ip, const std::string& user, const std::string& password,
               bool remember) {
        Strings users;
        Secrets passwords;
        // The lists tell the save what was stored when the dialog opened. Cases that pass empty
        // lists straight to SaveCredentials imitate a dialog that opened before the row existed.
        LoadCredentials(db_, ip, users, passwords);
        SaveCredentials(db_, ip, user, password, remember, users, passwords);
    }
    tavrin::test::ScratchDir scratch_{"store"};
    const std::string dir_ = scratch_.str();
    const std::string keyFile_ = dir_ + "/key";
    std::string db_ = dir_ + "/nothing.db";  // a case may name another
    tavrin::test::ScopedEnv keySetting_{"TAVRIN_CREDENTIAL_KEY_FILE", keyFile_};
};

TEST_F(CredentialStoreTest, NewFileIsEncryptedOwnerOnlyAndHoldsTheTable) {
    CreateCredentialStore(db_);
    ASSERT_TRUE(fs::exists(db_));
    const std::string header = FileBytes(db_, 16);
    ASSERT_EQ(header.size(), 16u);
    // A plain SQLite file begins with these 16 bytes, the last of them a NUL; the explicit length
    // keeps that NUL in the string.
    EXPECT_NE(header, std::string("SQLite format 3\0", 16));
    EXPECT_EQ(fs::status(db_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // In a plain file the table name would be readable in the schema, so its absence shows that
    // more than the header is encrypted.
    EXPECT_EQ(FileBytes(db_, 1 << 20).find("usrinfo"), std::string::npos);
    // The table is there for the key, and it is the one statement's table.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    // Only the key is set on this connection, so the read also needs the library's current
    // defaults to match the settings the store pins.
    sqlite3_key(db, "K3y-of-16-chars!", 16);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select sql from sqlite_master;", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // SQLite keeps the statement's text, with its first two words in capitals.
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // "CREATE TABLE" is 12 characters, so substr(12) starts at the space after it. The semicolon
    // is added because SQLite does not keep it in the stored text.
    EXPECT_EQ("create table" + sql.substr(12) + ";", kCreateTableStatement);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(CredentialStoreTest, ExistingFileIsLeftUntouched) {
    std::ofstream(db_, std::ios::binary) << "not a database";
    CreateCredentialStore(db_);
    EXPECT_EQ(FileBytes(db_, 100), "not a database");
    // The entries are there to be cleared: a load that cannot read the file must empty both lists,
    // not leave x and y for the dialog to show.
    Strings users{"x"};
    Secrets passwords{"y"};
    LoadCredentials(db_, "10.0.0.1", users, passwords);
    EXPECT_TRUE(users.empty());
    EXPECT_TRUE(passwords.empty());
}

// Each case: rows stored before, then one login; the rows afterwards.
struct SaveCase {
    const char* name;
    // Stored in this order; a row without a password is made by a login with remember off.
    std::vector<Row> before;
    std::string user, password;
    bool remember;
    // Compared in rowid order, so a newly added user stands last.
    std::vector<Row> after;
};

// Joins the store fixture to the parameter, so each row of the table runs as its own test in a
// fresh directory.
class SaveTable : public CredentialStoreTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTable, OneLogin) {
    const SaveCase& c = GetParam();
    const std::string ip = "192.168.1.20";
    CreateCredentialStore(db_);
    for (const Row& r : c.before) {
        // A row without a password still needs something typed, so "typed" is passed with remember
        // off and the table must hold NULL, not that text. The assertion after the loop confirms
        // the starting state before the login under test.
        Login(ip, r.user, r.password.value_or("typed"), r.password.has_value());
    }
    ASSERT_EQ(Rows(ip), c.before);
    Login(ip, c.user, c.password, c.remember);
    EXPECT_EQ(Rows(ip), c.after);
    // What the next dialog lists: the rows (in the order SQLite delivers them), a forgotten
    // password as the empty text, position i of both lists from one row.
    Strings users;
    Secrets passwords;
    LoadCredentials(db_, ip, users, passwords);
    ASSERT_EQ(users.size(), c.after.size());
    ASSERT_EQ(passwords.size(), c.after.size());
    std::vector<std::pair<std::string, std::string>> listed, expected;
    for (std::size_t i = 0; i < c.after.size(); ++i) {
        listed.emplace_back(users[i], passwords[i].Reveal());
        expected.emplace_back(c.after[i].user, c.after[i].password.value_or(""));
    }
    // The order of the load is left open, so both sides are sorted. Sorting pairs and not the two
    // lists apart keeps the check that equal positions belong to one row: with admin and Admin,
    // byte order puts Admin first, and its password moves with it.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // Rows belong to one address; a neighbouring address in the same file must show none.
    EXPECT_TRUE(Rows("192.168.1.21").empty());
}

// In the row lists, {} in place of a password is an empty optional, which is NULL in the table.
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. The apostrophe case holds only if values reach SQLite as data and not as
// statement text; the code page case uses bytes that are not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Statements, SaveTable,
    ::testing::Values(
        SaveCase{"FirstLoginWithoutRemember", {}, "admin", "123456", false, {{"admin", {}}}},
        SaveCase{"FirstLoginWithRemember", {}, "admin", "123456", true, {{"admin", "123456"}}},
        SaveCase{"ForgetOnLoginWithoutRemember",
                 {{"admin", "123456"}},
                 "admin",
                 "123456",
                 false,
                 {{"admin", {}}}},
        SaveCase{"SamePasswordWritesNothing",
                 {{"admin", "123456"}},
                 "admin",
                 "123456",
                 true,
                 {{"admin", "123456"}}},
        SaveCase{"DifferentPasswordReplaces",
                 {{"admin", "123456"}},
                 "admin",
                 "654321",
                 true,
                 {{"admin", "654321"}}},
        SaveCase{"RememberAfterForgotten",
                 {{"admin", {}}},
                 "admin",
                 "123456",
                 true,
                 {{"admin", "123456"}}},
        SaveCase{"LetterCaseIsANewUser",
                 {{"admin", "123456"}},
                 "Admin",
                 "abc",
                 true,
                 {{"admin", "123456"}, {"Admin", "abc"}}},
        SaveCase{"ApostrophesStayAsTyped",
                 {},
                 "o'brien",
                 "it's'; drop table usrinfo;--",
                 true,
                 {{"o'brien", "it's'; drop table usrinfo;--"}}},
        SaveCase{"CodePageBytesComeBackUnchanged",
                 {},
                 "\xB9\xDC\xC0\xED\xD4\xB1",
                 "\xC3\xDC",
                 true,
                 {{"\xB9\xDC\xC0\xED\xD4\xB1", "\xC3\xDC"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialStoreTest, EmptyHostAddressIsNeverRead) {
    CreateCredentialStore(db_);
    Login("", "admin", "123456", true);
    // The row does exist under the empty address, so the empty list below comes from the load
    // passing that address over and not from a missing row.
    EXPECT_EQ(Rows(""), (std::vector<Row>{{"admin", "123456"}}));
    Strings users;
    Secrets passwords;
    LoadCredentials(db_, "", users, passwords);
    EXPECT_TRUE(users.empty());
}

TEST_F(CredentialStoreTest, WrongKeyGivesEmptyListsAndWritesNothing) {
    CreateCredentialStore(db_);
    Login("10.0.0.7", "admin", "123456", true);
    // SQLCipher gives a page a new random initialisation vector whenever it is written, so even
    // the same row written again would alter these bytes. Equal bytes therefore show that no page
    // was written.
    const std::string before = FileBytes(db_, 1 << 20);

    // This key also has 16 characters, so it fails as a wrong key and not as a malformed one.
    UseKey("another-key-16ch");
    Strings users;
    Secrets passwords;
    LoadCredentials(db_, "10.0.0.7", users, passwords);
    EXPECT_TRUE(users.empty());
    EXPECT_TRUE(passwords.empty());
    Login("10.0.0.7", "guest", "pw", true);
    EXPECT_EQ(FileBytes(db_, 1 << 20), before);

    UseKey("K3y-of-16-chars!");
    EXPECT_EQ(Rows("10.0.0.7"), (std::vector<Row>{{"admin", "123456"}}));
}

TEST_F(CredentialStoreTest, FileDeletedWhileRunningStaysDeleted) {
    CreateCredentialStore(db_);
    Login("10.0.0.7", "admin", "123456", true);
    // sqlite3_open creates a missing file by default, so the load and the save below must both
    // open in a way that does not; only CreateCredentialStore may make the file.
    fs::remove(db_);
    Strings users;
    Secrets passwords;
    LoadCredentials(db_, "10.0.0.7", users, passwords);
    EXPECT_TRUE(users.empty());
    Login("10.0.0.7", "admin", "123456", true);
    EXPECT_FALSE(fs::exists(db_));
    // The next start makes a new, empty file.
    CreateCredentialStore(db_);
    EXPECT_TRUE(Rows("10.0.0.7").empty());
}

TEST_F(CredentialStoreTest, RacingFirstLoginsBothLand) {
    CreateCredentialStore(db_);
    // Both dialogs opened before either saved: both see no row for the pair.
    for (int round = 0; round < 5; ++round) {
        const std::string ip = "10.0.1." + std::to_string(round);
        std::atomic<int> ready{0};
        // Each thread adds one and spins until both have arrived, so the two saves start close
        // together. The repeated rounds, each with a fresh address, give the race several chances
        // to show.
        auto save = [&](const std::string& password) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            // Empty lists say that the pair was not there, so both threads set out to add it. The
            // save must look at the table again when it writes, or two rows would result.
            SaveCredentials(db_, ip, "admin", password, true, {}, {});
        };
        std::thread a(save, "first"), b(save, "second");
        a.join();
        b.join();
        const auto rows = Rows(ip);
        ASSERT_EQ(rows.size(), 1u);
        // Either thread may write last, so both passwords are right; a mix or an empty one is not.
        ASSERT_TRUE(rows[0].password == "first" || rows[0].password == "second");
    }
    // A dialog that read an empty list saves after another stored the pair: not lost.
    Login("10.0.0.9", "admin", "old", true);
    SaveCredentials(db_, "10.0.0.9", "admin", "new", true, {}, {});
    EXPECT_EQ(Rows("10.0.0.9"), (std::vector<Row>{{"admin", "new"}}));
    // With remember off, the outdated empty lists must not keep the password from being cleared
    // either: the row stays and its password becomes NULL.
    SaveCredentials(db_, "10.0.0.9", "admin", "new", false, {}, {});
    EXPECT_EQ(Rows("10.0.0.9"), (std::vector<Row>{{"admin", {}}}));
}

TEST_F(CredentialStoreTest, SaveWaitsForAFileHeldByAnotherWriter) {
    CreateCredentialStore(db_);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        sqlite3* db = nullptr;
        sqlite3_open(db_.c_str(), &db);
        sqlite3_key(db, "K3y-of-16-chars!", 16);
        sqlite3_exec(db, "begin exclusive;", nullptr, nullptr, nullptr);
        // Raised only once the transaction has begun, so the save in the main thread does not run
        // before the lock is taken. The save then has to wait up to about 300 ms instead of giving
        // up at the first busy answer.
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    while (!held) std::this_thread::yield();
    SaveCredentials(db_, "10.0.0.8", "admin", "123456", true, {}, {});
    holder.join();
    EXPECT_EQ(Rows("10.0.0.8"), (std::vector<Row>{{"admin", "123456"}}));
}

TEST_F(CredentialStoreTest, PathWithCodePageBytesAddressesOneFile) {
    // "录播" in GBK: not valid UTF-8, so only the bytes themselves name this directory.
    const std::string dir = dir_ + "/\xC2\xBC\xB2\xA5 dir";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Login and Rows work on db_, so changing it here moves them to the new directory too.
    db_ = dir + "/nothing.db";
    CreateCredentialStore(db_);
    ASSERT_TRUE(fs::exists(db_));
    Login("10.0.0.3", "admin", "123456", true);
    Strings users;
    Secrets passwords;
    LoadCredentials(db_, "10.0.0.3", users, passwords);
    EXPECT_EQ(users, Strings{"admin"});
    // A path converted on the way could leave a second file under another name. A single entry
    // shows that create, save and load met in one file and that no journal file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The file is written with the pinned cipher settings and read back with them also when the
// library's defaults are others, as a later SQLCipher major's are.
TEST_F(CredentialStoreTest, CipherSettingsArePinnedAgainstOtherDefaults) {
    SetCipherDefaults(4096, 4000);
    CreateCredentialStore(db_);
    Login("10.0.0.9", "admin", "123456", true);
    Strings users;
    Secrets passwords;
    LoadCredentials(db_, "10.0.0.9", users, passwords);
    EXPECT_EQ(users, Strings{"admin"});
    EXPECT_EQ(Revealed(passwords), Strings{"123456"});
    // Rows sets only a key and so depends on the defaults in force: with 4096 and 4000 it reads
    // nothing, and once 1024 and 64000 are back it finds the row. The file was therefore written
    // with the latter pair, not with whatever was current.
    EXPECT_TRUE(Rows("10.0.0.9").empty()) << "the other defaults do not read the file";
    SetCipherDefaults(1024, 64000);
    EXPECT_EQ(Rows("10.0.0.9"), (std::vector<Row>{{"admin", "123456"}}));
    EXPECT_EQ(fs::file_size(db_) % 1024, 0u);
}

// Starts with no key file set and the configuration directory inside the scratch directory, so the
// default key path lies there and the key of the account running the test is left alone. The
// config directory is not made in advance; it exists only once the code under test creates it.
class CredentialKeyTest : public ::testing::Test {
  protected:
    tavrin::test::ScratchDir scratch_{"key"};
    const std::string dir_ = scratch_.str();
    tavrin::test::ScopedEnv keySetting_{"TAVRIN_CREDENTIAL_KEY_FILE", nullptr};
    tavrin::test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_ + "/config"};
};

TEST_F(CredentialKeyTest, GeneratedAtFirstUseAndKept) {
    const std::string file = dir_ + "/config/tavrin/credential-key";
    EXPECT_EQ(CredentialKeyFile(), file);
    const auto first = CredentialKey();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 16u);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir_ + "/config/tavrin").permissions(), fs::perms::owner_all);
    // The second call must return the stored key; a fresh one each time would leave the existing
    // database unreadable.
    EXPECT_EQ(CredentialKey(), first);
    // Another configuration, not made yet, gets its own key.
    config_.Set(dir_ + "/new/account/config");
    const auto second = CredentialKey();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The parent directories that had to be made are closed to others as well, not just the one
    // that holds the key.
    EXPECT_EQ(fs::status(dir_ + "/new/account/config").permissions(), fs::perms::owner_all);
}

TEST_F(CredentialKeyTest, SetFileWinsAndMustHoldSixteenCharacters) {
    const std::string file = dir_ + "/installed-key";
    keySetting_.Set(file);
    EXPECT_EQ(CredentialKey(), std::nullopt);  // set but missing: never generated
    EXPECT_FALSE(fs::exists(file));
    struct Case {
        std::string content;
        std::optional<std::string> key;
    };
    // One trailing newline is dropped before the length is checked: the second entry has 17 bytes
    // and still gives the 16-character key. The third has 16 bytes but only 15 characters without
    // the newline, and the fourth has 17 characters; both give no key, so a long one is not cut to
    // size.
    for (const Case& c :
         {Case{"0123456789abcdef", "0123456789abcdef"},
          Case{"0123456789abcdef\n", "0123456789abcdef"}, Case{"0123456789abcde\n", std::nullopt},
          Case{"0123456789abcdefg", std::nullopt}}) {
        WriteKeyFile(file, c.content);
        EXPECT_EQ(CredentialKey(), c.key) << c.content;
    }
    // A set file that is missing or malformed must not lead back to the default path, so nothing
    // was generated there during the whole test.
    EXPECT_FALSE(fs::exists(dir_ + "/config"));
}

// A database whose key file is gone: no new key, both files left as they are, nothing read;
// only without a database does a new one get a new key.
TEST_F(CredentialKeyTest, MissingKeyOfAnExistingDatabaseIsNeverMadeAgain) {
    const std::string db = dir_ + "/nothing.db";
    const std::string key = dir_ + "/config/tavrin/credential-key";
    // No key file is set, so creating the store also generates the key at the default path.
    CreateCredentialStore(db);
    ASSERT_TRUE(fs::exists(key));
    SaveCredentials(db, "10.0.0.1", "admin", "123456", true, {}, {});
    EXPECT_FALSE(CredentialKeyMissingForDatabase(db));
    const std::string before = FileBytes(db, 1 << 20);
    fs::remove(key);
    EXPECT_TRUE(CredentialKeyMissingForDatabase(db));
    Strings users{"stale"};
    Secrets passwords{"stale"};
    LoadCredentials(db, "10.0.0.1", users, passwords);
    EXPECT_TRUE(users.empty() && passwords.empty());
    // Neither a save nor another create may generate a key here: a new one could not open the
    // existing database and would hide that the old one is lost.
    SaveCredentials(db, "10.0.0.1", "other", "654321", true, users, passwords);
    CreateCredentialStore(db);
    EXPECT_FALSE(fs::exists(key));
    EXPECT_EQ(FileBytes(db, 1 << 20), before);

    // Without a database a new key locks nobody out, so the missing key is no longer reported and
    // the next create generates one.
    fs::remove(db);
    EXPECT_FALSE(CredentialKeyMissingForDatabase(db));
    CreateCredentialStore(db);
    EXPECT_TRUE(fs::exists(key));
    LoadCredentials(db, "10.0.0.1", users, passwords);
    EXPECT_TRUE(users.empty());
    SaveCredentials(db, "10.0.0.1", "admin", "123456", true, users, passwords);
    LoadCredentials(db, "10.0.0.1", users, passwords);
    EXPECT_EQ(users, Strings{"admin"});
}

TEST_F(CredentialKeyTest, StoreWithoutAUsableKeyCreatesNothing) {
    // The setting names a file that does not exist, so there is no key, and a database made
    // without one would be plain SQLite.
    keySetting_.Set(dir_ + "/missing");
    CreateCredentialStore(dir_ + "/nothing.db");
    EXPECT_FALSE(fs::exists(dir_ + "/nothing.db"));
}

// A key file its group or others may read or write is refused, as ssh refuses such a key,
// and stderr names it.
TEST_F(CredentialKeyTest, KeyFileOthersMayReadIsRefused) {
    struct Case {
        mode_t mode;
        bool used;
    };
    // 0400 is accepted because the key is only read. A single read or write bit for group or
    // others is enough to refuse the file, write-only access such as 0620 and 0602 included.
    for (const Case& c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0644, false},
                          Case{0604, false}, Case{0620, false}, Case{0602, false}}) {
        // The mode is printed in decimal, so 0600 gives key-384. A file per mode keeps a read-only
        // one from blocking the next write.
        const std::string file = dir_ + "/key-" + std::to_string(c.mode);
        WriteKeyFile(file, "0123456789abcdef\n");
        ::chmod(file.c_str(), c.mode);
        keySetting_.Set(file);
        testing::internal::CaptureStderr();
        const auto key = CredentialKey();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(key.has_value(), c.used) << std::oct << c.mode;
        // The message must appear exactly when the key is refused; a key in use leaves no such
        // line.
        EXPECT_EQ(said.find(file + " is not used") != std::string::npos, !c.used) << said;
    }
}

// A key file that another user owns or that is not a regular file is refused too; a pipe in
// its place is not waited on.
TEST_F(CredentialKeyTest, KeyFileOfAnotherOwnerOrKindIsRefused) {
    struct Case {
        const char* name;
        CredentialFileFault fault;
    } cases[] = {{"directory", CredentialFileFault::NotRegularFile},
                 {"pipe", CredentialFileFault::NotRegularFile},
                 {"another user's", CredentialFileFault::OtherOwner}};
    // The name serves as the file name and also tells the pipe from the directory; the case of
    // another owner is picked by its fault.
    for (const Case& c : cases) {
        const std::string file = dir_ + "/" + c.name;
        if (c.fault == CredentialFileFault::OtherOwner) {
            if (::geteuid() != 0) continue;  // only root can give a file away
            WriteKeyFile(file, "0123456789abcdef\n");
            // Content and mode are those of a good key, so the owner is the only thing wrong. A
            // group of -1 leaves the group unchanged.
            ASSERT_EQ(::chown(file.c_str(), 65534, static_cast<gid_t>(-1)), 0);
        } else if (std::string(c.name) == "pipe") {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
        }
        keySetting_.Set(file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CredentialKey(), std::nullopt) << c.name;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(file + " is not used"), std::string::npos) << said;
        // There is no database at this path, so the refusal has to come from the key file alone.
        const auto refused = RefusedCredentialFileFor(dir_ + "/nothing.db");
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->path, file);
        EXPECT_TRUE(refused->keyFile);
        EXPECT_EQ(refused->fault, c.fault) << c.name;
    }
}

// Which file the searcher names: the key file before the database, a missing file never.
TEST_F(CredentialKeyTest, RefusedFileNamedForTheOperator) {
    const std::string key = dir_ + "/key", db = dir_ + "/nothing.db";
    keySetting_.Set(key);
    struct Case {
        mode_t keyMode, dbMode;  // 0: no such file
        // Empty when no file is to be named; the two fields after it are then not compared, as the
        // loop goes on to the next case.
        std::optional<std::string> named;
        CredentialFileFault fault;
        unsigned mode;
    } cases[] = {
        {0600, 0600, std::nullopt, CredentialFileFault::None, 0},
        {0, 0, std::nullopt, CredentialFileFault::None, 0},
        {0400, 0640, std::nullopt, CredentialFileFault::None, 0},
        {0644, 0600, key, CredentialFileFault::OthersMayAccess, 0644},
        {0640, 0666, key, CredentialFileFault::OthersMayAccess, 0640},
        {0600, 0666, db, CredentialFileFault::OthersMayAccess, 0666},
        {0, 0620, db, CredentialFileFault::OthersMayAccess, 0620},
    };
    // With 0640 and 0666 both files are at fault and the key is named; with the key at 0600 or
    // absent, the database at 0666 or 0620 is. The row 0400 and 0640 names neither, because the
    // group may read the database though not the key.
    for (const Case& c : cases) {
        // Removing a missing file is no error, so rows without a file need no special case. It
        // also clears a key left at 0400, which an ordinary user could not open for writing again.
        fs::remove(key);
        fs::remove(db);
        if (c.keyMode) {
            WriteKeyFile(key, "0123456789abcdef\n");
            ::chmod(key.c_str(), c.keyMode);
        }
        if (c.dbMode) {
            std::ofstream(db) << "x";
            ::chmod(db.c_str(), c.dbMode);
        }
        const auto refused = RefusedCredentialFileFor(db);
        const std::string row = std::to_string(c.keyMode) + "/" + std::to_string(c.dbMode);
        ASSERT_EQ(refused.has_value(), c.named.has_value()) << row;
        if (!refused) continue;
        EXPECT_EQ(refused->path, *c.named) << row;
        EXPECT_EQ(refused->keyFile, *c.named == key) << row;
        EXPECT_EQ(refused->fault, c.fault) << row;
        EXPECT_EQ(refused->mode, c.mode) << row;
    }
    fs::remove(db);
    ASSERT_EQ(::mkdir(db.c_str(), 0700), 0);
    // With no key file to be named first, the directory standing at the database's path must be
    // the one reported.
    fs::remove(key);
    const auto directory = RefusedCredentialFileFor(db);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->fault, CredentialFileFault::NotRegularFile);
    // A key file that is usable as a file but holds no key is named too.
    fs::remove(db);
    // These hold 15 characters, 17 characters and none. Their modes are right and the database is
    // gone, so the content is the only thing to report.
    for (const char* text : {"0123456789abcde\n", "0123456789abcdefg", ""}) {
        WriteKeyFile(key, text);
        const auto notAKey = RefusedCredentialFileFor(db);
        ASSERT_TRUE(notAKey) << text;
        EXPECT_EQ(notAKey->fault, CredentialFileFault::NotAKey) << text;
        EXPECT_TRUE(notAKey->keyFile);
    }
    WriteKeyFile(key, "0123456789abcdef");
    EXPECT_FALSE(RefusedCredentialFileFor(db).has_value());
}

// Neither the key file nor nothing.db is read when it is no regular file: a pipe (whose open
// would wait for a writer), a symbolic link (even to the good file) or a device is refused at
// once, and named on stderr and to the operator.
TEST_F(CredentialStoreTest, PipeLinkAndDeviceRefusedAtOnce) {
    CreateCredentialStore(db_);
    Login("10.0.0.1", "admin", "123456", true);
    // Confirms that there is a row to find, so an empty list further down means a refusal.
    ASSERT_EQ(Rows("10.0.0.1").size(), 1u);
    const std::string pipe = dir_ + "/pipe", keyLink = dir_ + "/key-link",
                      dbLink = dir_ + "/db-link";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Both links lead to good files, so the refusal has to come from looking at the link itself
    // and not at what it points to.
    fs::create_symlink(keyFile_, keyLink);
    fs::create_symlink(db_, dbLink);
    struct Case {
        bool keyFile;  // else the database
        std::string path;
    };
    const Case cases[] = {{true, pipe},  {true, keyLink}, {true, "/dev/null"},
                          {false, pipe}, {false, dbLink}, {false, "/dev/null"}};
    for (const Case& c : cases) {
        // One of the two files is the bad one and the other is good, so an empty result can be
        // traced to the path under test.
        keySetting_.Set(c.keyFile ? c.path : keyFile_);
        const std::string db = c.keyFile ? db_ : c.path;
        ::alarm(5);  // a hang ends the test instead of waiting for ctest's time-out
        testing::internal::CaptureStderr();
        Strings users;
        Secrets passwords;
        LoadCredentials(db, "10.0.0.1", users, passwords);
        // The database has two ways to be read, for one address and for all; the refusal must hold
        // for both.
        const std::vector<tavrin::DeviceCredentials> all = LoadAllCredentials(db);
        const std::string said = testing::internal::GetCapturedStderr();
        ::alarm(0);
        EXPECT_EQ(users, Strings{}) << c.path;
        EXPECT_TRUE(all.empty()) << c.path;
        const std::string line =
            std::string(c.keyFile ? "credential key " : "credential database ") + c.path +
            " is not used: it is not a regular file";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        const auto refused = RefusedCredentialFileFor(db);
        ASSERT_TRUE(refused) << c.path;
        EXPECT_EQ(refused->path, c.path);
        EXPECT_EQ(refused->keyFile, c.keyFile) << c.path;
        EXPECT_EQ(refused->fault, CredentialFileFault::NotRegularFile) << c.path;
    }
    keySetting_.Set(keyFile_);
    EXPECT_EQ(Rows("10.0.0.1").size(), 1u);  // the good file, untouched
}

// A nothing.db that another user owns or others may write counts as one that cannot be
// opened: nothing read, nothing written, one line on stderr.
TEST_F(CredentialStoreTest, DatabaseOthersControlIsNotUsed) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        bool used;
    };
    const std::vector<Case> cases = {
        {"owner only", 0600, 0, true},
        {"group may read", 0640, 0, true},
        {"group may write", 0660, 0, false},
        {"others may write", 0606, 0, false},
        {"another user owns it", 0600, 65534, false},
    };
    for (const Case& c : cases) {
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a file away
        db_ = dir_ + "/" + std::string(c.name) + ".db";
        // The file is made and filled while it is still acceptable, and its mode or owner changes
        // only afterwards. A refused case thus has a row that a load would otherwise return.
        CreateCredentialStore(db_);
        Login("10.0.0.1", "admin", "123456", true);
        ASSERT_EQ(Rows("10.0.0.1").size(), 1u) << c.name;
        ::chmod(db_.c_str(), c.mode);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(db_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }
        // Taken after the change of mode and owner, so the comparison below sees only what the
        // load and save calls do.
        const std::string before = FileBytes(db_, 1 << 20);

        testing::internal::CaptureStderr();
        Strings users;
        Secrets passwords;
        LoadCredentials(db_, "10.0.0.1", users, passwords);
        // The save between the two loads tests both directions: a file in use then lists admin and
        // other, while a refused one lists nobody and keeps its bytes.
        SaveCredentials(db_, "10.0.0.1", "other", "654321", true, users, passwords);
        LoadCredentials(db_, "10.0.0.1", users, passwords);
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(users, c.used ? (Strings{"admin", "other"}) : Strings{}) << c.name;
        EXPECT_EQ(FileBytes(db_, 1 << 20) == before, !c.used) << c.name;
        // Said once, naming the file.
        const std::string line = "credential database " + db_ + " is not used";
        EXPECT_EQ(said.find(line) != std::string::npos, !c.used) << said;
        // Three calls met the refused file, yet the line may occur once; the second search starts
        // one character past the first hit. Where the line is absent, npos + 1 wraps to 0 and the
        // whole text is searched again, with the same result.
        EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    }
}

}  // namespace
