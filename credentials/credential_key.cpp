#include "credentials/credential_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace tavrin::credentials {
namespace {

std::string ConfigDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.config";
}

const char* SetKeyFile() {
    const char* set = std::getenv("TAVRIN_CREDENTIAL_KEY_FILE");
    return set && *set ? set : nullptr;
}

// The file's bytes, or nullopt with errno set. A refused key file (KeyFileFault) is not
// read: *refused then says why. Opened without blocking, so a pipe there cannot hang it, and
// never through a symbolic link (refused as no regular file).
std::optional<std::string> ReadSmallFile(const std::string& path, RefusedCredentialFile* refused) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 && !(errno == ELOOP && ::lstat(path.c_str(), &st) == 0)) return std::nullopt;
    const CredentialFileFault fault =
        fd < 0 || ::fstat(fd, &st) != 0 ? CredentialFileFault::NotRegularFile : KeyFileFault(st);
    if (fault != CredentialFileFault::None) {
        *refused =
            RefusedCredentialFile{path, true, fault, static_cast<unsigned>(st.st_mode & 07777),
                                  static_cast<unsigned>(st.st_uid)};
        if (fd >= 0) ::close(fd);
        errno = EACCES;
        return std::nullopt;
    }
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && out.size() < 4096) out.append(buf, n);
    ::explicit_bzero(buf, sizeof buf);
    ::close(fd);
    return out;
}

std::string RandomKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string key;
    while (key.size() < kCredentialKeyLength) {
        unsigned char bytes[32];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) continue;
        for (unsigned char b : bytes) {
            // 248 = 4 * 62: values above would favour the first letters.
            if (b < 248 && key.size() < kCredentialKeyLength) key += alphabet[b % 62];
        }
        ::explicit_bzero(bytes, sizeof bytes);
    }
    return key;
}

// Writes a new key file; false when another process made it first or it cannot be written.
bool CreateKeyFile(const std::string& path, const std::string& key) {
    // The configuration directory may not exist yet on a fresh account; what is made here
    // is kept private.
    const std::string dir = path.substr(0, path.rfind('/'));
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              ::write(fd, "\n", 1) == 1 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// A reason is written once per key file and process, not at every store operation.
void SayOnce(const std::string& path, const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (!said.insert(path + '\n' + text).second) return;
    std::fprintf(stderr, "credential key %s %s\n", path.c_str(), text.c_str());
    std::fflush(stderr);
}

std::string FaultText(const RefusedCredentialFile& refused) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", refused.mode);
    switch (refused.fault) {
        case CredentialFileFault::NotRegularFile:
            return "is not used: it is not a regular file";
        case CredentialFileFault::OtherOwner:
            return "is not used: another user owns it (owner " + std::to_string(refused.owner) +
                   ")";
        default:
            return std::string("is not used: others may read it (mode ") + mode +
                   "); make it readable by its owner only (chmod 600)";
    }
}

}  // namespace

CredentialFileFault KeyFileFault(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return CredentialFileFault::NotRegularFile;
    if (status.st_uid != ::geteuid()) return CredentialFileFault::OtherOwner;
    if ((status.st_mode & 077) != 0) return CredentialFileFault::OthersMayAccess;
    return CredentialFileFault::None;
}

CredentialFileFault DatabaseFault(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return CredentialFileFault::NotRegularFile;
    if (status.st_uid != ::geteuid()) return CredentialFileFault::OtherOwner;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return CredentialFileFault::OthersMayAccess;
    return CredentialFileFault::None;
}

std::optional<RefusedCredentialFile> RefusedCredentialFileFor(const std::string& databasePath) {
    const std::pair<std::string, bool> files[] = {{CredentialKeyFile(), true},
                                                  {databasePath, false}};
    for (const auto& [path, keyFile] : files) {
        // The file itself: a symbolic link is no regular file, as either is opened.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        CredentialFileFault fault = keyFile ? KeyFileFault(st) : DatabaseFault(st);
        if (fault == CredentialFileFault::None && keyFile) {
            // Read as CredentialKey() reads it; the text is wiped at once.
            RefusedCredentialFile refused;
            std::optional<std::string> text = ReadSmallFile(path, &refused);
            if (!text) {
                fault = refused.fault != CredentialFileFault::None
                            ? refused.fault
                            : CredentialFileFault::Unreadable;
            } else {
                const std::size_t length =
                    !text->empty() && text->back() == '\n' ? text->size() - 1 : text->size();
                if (length != kCredentialKeyLength) fault = CredentialFileFault::NotAKey;
                ::explicit_bzero(text->data(), text->size());
            }
        }
        if (fault != CredentialFileFault::None)
            return RefusedCredentialFile{path, keyFile, fault,
                                         static_cast<unsigned>(st.st_mode & 07777),
                                         static_cast<unsigned>(st.st_uid)};
    }
    return std::nullopt;
}

std::string CredentialKeyFile() {
    if (const char* set = SetKeyFile()) return set;
    return ConfigDirectory() + "/tavrin/credential-key";
}

bool CredentialKeyMissingForDatabase(const std::string& databasePath) {
    struct stat st {};
    return ::stat(databasePath.c_str(), &st) == 0 &&
           ::access(CredentialKeyFile().c_str(), F_OK) != 0 && errno == ENOENT;
}

std::optional<std::string> CredentialKey(bool mayCreate) {
    const std::string path = CredentialKeyFile();
    RefusedCredentialFile refused;
    auto text = ReadSmallFile(path, &refused);
    if (refused.fault != CredentialFileFault::None) {
        SayOnce(path, FaultText(refused));
        return std::nullopt;
    }
    if (!text && errno == ENOENT && !SetKeyFile() && mayCreate) {
        std::string key = RandomKey();
        const bool made = CreateKeyFile(path, key);
        ::explicit_bzero(key.data(), key.size());
        // Made here or by a searcher that started at the same moment: read what is there.
        if (made || errno == EEXIST) text = ReadSmallFile(path, &refused);
    }
    if (!text) {
        SayOnce(path, errno == ENOENT && !mayCreate
                          ? "is missing: nothing.db was written with it and cannot be read; "
                            "no new key is made and both files are left as they are"
                          : std::string("cannot be read: ") + std::strerror(errno));
        return std::nullopt;
    }
    if (!text->empty() && text->back() == '\n') text->pop_back();
    if (text->size() != kCredentialKeyLength) {
        ::explicit_bzero(text->data(), text->size());
        SayOnce(path, "does not hold " + std::to_string(kCredentialKeyLength) + " characters");
        return std::nullopt;
    }
    return text;
}

}  // namespace tavrin::credentials
