#pragma once
// CredentialKey, the setting that keys nothing.db: 16 characters.
//
// Where it comes from, first match wins:
//   1. the file named by TAVRIN_CREDENTIAL_KEY_FILE (for a database written by an existing
//      installation: put its 16-character text there);
//   2. ${XDG_CONFIG_HOME:-~/.config}/tavrin/credential-key; when missing it is made with 16
//      random characters, readable by the owner only (0600, directory 0700), but only for a
//      new database: a new key for an existing nothing.db would lose its logins for good.
// One trailing line feed in the file is ignored. A key file that its group or others may
// read or write (any of the mode bits 077), that another user owns or that is not a regular
// file is refused, as ssh refuses a private key, with a line on stderr that names it; the
// searcher also shows it (RefusedCredentialFileFor). Plain C++, no Qt.

#include <sys/stat.h>

#include <optional>
#include <string>

namespace tavrin::credentials {

inline constexpr std::size_t kCredentialKeyLength = 16;

// The key, or nullopt when the set file is unreadable or does not hold 16 characters, or the
// default file is missing and mayCreate is false (then the store is treated as one that
// cannot be opened; a line on stderr says why, once per file and process).
std::optional<std::string> CredentialKey(bool mayCreate = true);

// True when the database exists and the key file does not: its key is gone. Then no key is
// made and both files are left alone; the searcher tells the operator which file is missing.
bool CredentialKeyMissingForDatabase(const std::string& databasePath);

// The file that CredentialKey() reads.
std::string CredentialKeyFile();

// Why an existing credential file is not used.
enum class CredentialFileFault {
    None,
    NotRegularFile,   // a directory, a pipe, a device...
    OtherOwner,       // another user could change or replace it
    OthersMayAccess,  // key: group or others may read or write it; database: may write it
    // The key file only, when none of the above: it is not a key that can be used.
    Unreadable,  // it cannot be read (its own mode, say 0200)
    NotAKey,     // it does not hold 16 characters
};
// The key file's fault, from the file's status.
CredentialFileFault KeyFileFault(const struct stat& status);
// nothing.db's fault (credential_store.h): group read is allowed, group or others' write not.
CredentialFileFault DatabaseFault(const struct stat& status);

struct RefusedCredentialFile {
    std::string path;
    bool keyFile = false;  // else the database
    CredentialFileFault fault = CredentialFileFault::None;
    unsigned mode = 0;   // the permission bits
    unsigned owner = 0;  // the owning user id
};
// The first of the key file and the database that exists and is refused or unusable, so the
// operator can be told which file and why; nullopt when neither is (a missing file is not).
std::optional<RefusedCredentialFile> RefusedCredentialFileFor(const std::string& databasePath);

}  // namespace tavrin::credentials
