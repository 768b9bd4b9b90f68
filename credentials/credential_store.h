#pragma once
// The credential store: nothing.db, an encrypted SQLite (SQLCipher) file with the one table
// usrinfo(ip, usrname, passwd). Each operation opens, keys, runs its statement and closes;
// none reports failure (a failing store never stops a login). A file that another user owns
// or that its group or others may write is not used: it counts as a database that cannot be
// opened, and stderr says so once. Plain C++, no Qt.
//
// Paths and texts are byte strings in the workstation's code page; the path is opened as
// those bytes, which is how this platform's file system names the file.

#include <string>
#include <vector>

#include "protocol/device_credentials.h"
#include "protocol/secret.h"

namespace tavrin::credentials {

// Creates the database with its table when the file does not exist (owner-only, encrypted
// with CredentialKey()); does nothing when it exists. "SQL error: %s\n" on stderr when the
// table cannot be made.
void CreateCredentialStore(const std::string& databasePath);

// The user names and passwords remembered for hostAddress, in row order, a forgotten password
// as the empty text. Both lists are cleared first; they stay empty when the file is missing,
// hostAddress is empty, or the file cannot be read with the key.
void LoadCredentials(const std::string& databasePath, const std::string& hostAddress,
                     std::vector<std::string>& userNames, std::vector<Secret>& passwords);

// Records a successful login. userNames/passwords: what LoadCredentials gave when the login
// dialog opened. remember on: the password is stored (or replaced); off: the user name is
// kept and any stored password forgotten.
void SaveCredentials(const std::string& databasePath, const std::string& hostAddress,
                     const std::string& userName, const Secret& password, bool remember,
                     const std::vector<std::string>& userNames,
                     const std::vector<Secret>& passwords);

// The cipher settings every connection sets right after the key: the values this SQLCipher
// (3.4) writes by default, pinned. The two algorithm settings exist from SQLCipher 4 on,
// whose defaults differ (4096, 256000, SHA512); SQLCipher 3 has only these and ignores them.
inline constexpr const char* kCipherSettings =
    "PRAGMA cipher_page_size = 1024;"
    "PRAGMA kdf_iter = 64000;"
    "PRAGMA cipher_use_hmac = ON;"
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA1;"
    "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;";

// Every row with a host address, in row order, in one open (keying is slow on purpose, so a
// tool does it once, not per host), for tools that ask many hosts at once; the password is
// empty when none is remembered. Empty when the file is missing or cannot be read.
std::vector<DeviceCredentials> LoadAllCredentials(const std::string& databasePath);

// The exact statement that makes the table.
inline constexpr const char* kCreateTableStatement =
    "create table usrinfo(ip text not null,usrname text not null,passwd text,unique(ip,usrname));";

}  // namespace tavrin::credentials
