#include "credentials/credential_store.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "credentials/credential_key.h"
#include "protocol/secret.h"

namespace tavrin::credentials {
namespace {

// A login dialog that writes while another holds the file waits this long, not at all.
constexpr int kBusyTimeoutMs = 2000;

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The key, wiped when it goes.
class Key {
  public:
    // A new key only for a new database (see CredentialKey).
    explicit Key(bool forNewDatabase) {
        if (std::optional<std::string> text = CredentialKey(forNewDatabase)) {
            text_ = Secret(std::move(*text));
            valid_ = true;
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return valid_; }
    const char* data() const { return text_.c_str(); }

  private:
    Secret text_;
    bool valid_ = false;
};

bool PathFileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The database file held open while SQLite opens it by name, to make sure SQLite got the
// file that was checked.
class CheckedFile {
  public:
    CheckedFile() = default;
    CheckedFile(int fd, const struct stat& st) : fd_(fd), st_(st) {}
    ~CheckedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    CheckedFile(CheckedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), st_(other.st_) {}
    CheckedFile& operator=(CheckedFile&&) = delete;
    // True when path still names the file checked (not replaced meanwhile).
    bool StillAt(const std::string& path) const {
        struct stat now {};
        return fd_ < 0 || (::lstat(path.c_str(), &now) == 0 && now.st_dev == st_.st_dev &&
                           now.st_ino == st_.st_ino);
    }

  private:
    int fd_ = -1;
    struct stat st_ {};
};

// Another account could have planted or could change a file it owns or may write, and what
// is not a regular file (a pipe, a device, a symbolic link) is no database: such a file is
// treated as one that cannot be opened, with one line on stderr per file and process (the
// searcher also shows it). It is opened without blocking and without following a link, and
// looked at before SQLite reads a byte of it. nullopt: refused.
std::optional<CheckedFile> CheckDatabase(const std::string& path) {
    struct stat st {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    CredentialFileFault fault = CredentialFileFault::None;
    if (fd >= 0) {
        fault = ::fstat(fd, &st) == 0 ? DatabaseFault(st) : CredentialFileFault::NotRegularFile;
        if (fault == CredentialFileFault::None) return CheckedFile(fd, st);
        ::close(fd);
    } else if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0) {
        fault = CredentialFileFault::NotRegularFile;
    } else {
        return CheckedFile();  // missing or unreadable: the open fails on its own
    }
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(path).second) {
        std::fprintf(stderr, "credential database %s is not used: %s (owner %u, mode %04o)\n",
                     path.c_str(),
                     fault == CredentialFileFault::NotRegularFile ? "it is not a regular file"
                     : fault == CredentialFileFault::OtherOwner   ? "another user owns it"
                                                                  : "others may write it",
                     static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
        std::fflush(stderr);
    }
    return std::nullopt;
}

// Opens an existing file (never creates one: a file deleted since the check stays deleted)
// and keys it. Here SQLite names the file by the path's own bytes, the same bytes the
// existence check used. The key is checked only by the first statement.
Database OpenKeyed(const std::string& path, const Key& key, int* keyResult = nullptr) {
    const std::optional<CheckedFile> checked = CheckDatabase(path);
    if (!checked) return nullptr;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK || !checked->StillAt(path)) return nullptr;
    const int keyed = sqlite3_key(db.get(), key.data(), static_cast<int>(kCredentialKeyLength));
    if (keyResult) *keyResult = keyed;
    // The file's cipher settings, not the library's defaults: a later SQLCipher with other
    // defaults still reads the file, and nothing new is ever written differently.
    if (sqlite3_exec(db.get(), kCipherSettings, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    return db;
}

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

using Text = std::optional<std::string_view>;  // nullopt binds NULL

bool Bind(sqlite3_stmt* s, int index, Text text) {
    if (!text) return sqlite3_bind_null(s, index) == SQLITE_OK;
    return sqlite3_bind_text(s, index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs one statement with its parameters bound in order.
bool Run(sqlite3* db, const char* sql, std::initializer_list<Text> params) {
    Statement s = Prepare(db, sql);
    if (!s) return false;
    int index = 1;
    for (const Text p : params) {
        if (!Bind(s.get(), index++, p)) return false;
    }
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

// An insert that must not fail when a racing login dialog stored the same pair after this
// one read its lists: the row is made if missing, then given the password, in one
// transaction (this SQLite has no upsert).
bool InsertOrUpdate(sqlite3* db, const std::string& ip, const std::string& user, Text password) {
    if (sqlite3_exec(db, "begin immediate;", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    const bool ok =
        Run(db, "insert or ignore into usrinfo(ip,usrname,passwd) values(?,?,?);",
            {ip, user, password}) &&
        Run(db, "update usrinfo set passwd=? where ip=? and usrname=?;", {password, ip, user});
    if (ok && sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr);
    return false;
}

}  // namespace

void CreateCredentialStore(const std::string& databasePath) {
    if (PathFileExists(databasePath)) return;
    Key key(true);
    if (!key) return;
    // The file is made here, owner-only, before SQLite sees it (SQLite would make it 0644);
    // its journals take the same mode. An empty file is a new database to SQLite.
    const int fd = ::open(databasePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::close(fd);
    Database db = OpenKeyed(databasePath, key);
    if (!db) {
        ::unlink(databasePath.c_str());  // still the empty file made above
        return;
    }
    // sqlite3_key before the first statement is what encrypts a new file with this codec;
    // sqlite3_rekey on a plain new file returns success and leaves it plain.
    char* error = nullptr;
    if (sqlite3_exec(db.get(), kCreateTableStatement, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL error: %s\n", error ? error : sqlite3_errmsg(db.get()));
        std::fflush(stderr);
    }
    sqlite3_free(error);
}

void LoadCredentials(const std::string& databasePath, const std::string& hostAddress,
                     std::vector<std::string>& userNames, std::vector<Secret>& passwords) {
    userNames.clear();
    passwords.clear();
    if (!PathFileExists(databasePath) || hostAddress.empty()) return;
    Key key(false);
    if (!key) return;
    Database db = OpenKeyed(databasePath, key);
    if (!db) return;
    Statement s = Prepare(db.get(), "select usrname,passwd from usrinfo where ip=?;");
    if (!s || !Bind(s.get(), 1, hostAddress)) return;
    auto text = [&](int column) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s.get(), column));
        return bytes ? std::string_view(bytes, sqlite3_column_bytes(s.get(), column))
                     : std::string_view();
    };
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        userNames.emplace_back(text(0));
        passwords.emplace_back(text(1));
    }
}

std::vector<DeviceCredentials> LoadAllCredentials(const std::string& databasePath) {
    std::vector<DeviceCredentials> rows;
    if (!PathFileExists(databasePath)) return rows;
    Key key(false);
    if (!key) return rows;
    Database db = OpenKeyed(databasePath, key);
    if (!db) return rows;
    Statement s = Prepare(db.get(), "select ip,usrname,passwd from usrinfo where ip<>'';");
    if (!s) return rows;
    auto text = [&](int column) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s.get(), column));
        return bytes ? std::string_view(bytes, sqlite3_column_bytes(s.get(), column))
                     : std::string_view();
    };
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        rows.emplace_back(std::string(text(1)), Secret(text(2)), std::string(text(0)));
    return rows;
}

void SaveCredentials(const std::string& databasePath, const std::string& hostAddress,
                     const std::string& userName, const Secret& password, bool remember,
                     const std::vector<std::string>& userNames,
                     const std::vector<Secret>& passwords) {
    if (!PathFileExists(databasePath)) return;
    Key key(false);
    if (!key) return;
    int keyed = SQLITE_ERROR;
    Database db = OpenKeyed(databasePath, key, &keyed);
    if (!db || keyed != SQLITE_OK) return;

    const auto found = std::find(userNames.begin(), userNames.end(), userName);
    const bool listed = found != userNames.end();
    const auto position = static_cast<std::size_t>(found - userNames.begin());
    if (!remember) {
        if (listed) {
            Run(db.get(), "update usrinfo set passwd=NULL where ip=? and usrname=?;",
                {hostAddress, userName});
        } else {
            InsertOrUpdate(db.get(), hostAddress, userName, std::nullopt);
        }
    } else if (!listed) {
        InsertOrUpdate(db.get(), hostAddress, userName, password.Reveal());
    } else if (position >= passwords.size() || !(passwords[position] == password)) {
        Run(db.get(), "update usrinfo set passwd=? where ip=? and usrname=?;",
            {password.Reveal(), hostAddress, userName});
    }
}

}  // namespace tavrin::credentials
