#include "logins/login_book.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "credentials/credential_store.h"
#include "protocol/host_range.h"
#include "protocol/secret.h"
#include "protocol/unique_fd.h"

namespace tavrin::logins {
namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Whether nobody but this process's user and root may use the open file or directory: its
// owner, its group and its POSIX ACL (a named user or group entry of anyone else with any
// permission), with no permission for others and none to write for the group.
bool OnlyOursOrRoots(int fd, const struct stat& st) {
    const auto ourUser = [](uint32_t uid) { return uid == 0 || uid == ::geteuid(); };
    const auto ourGroup = [](uint32_t gid) { return gid == 0 || gid == ::getegid(); };
    if (!ourUser(st.st_uid) || (st.st_mode & 027) != 0) return false;
    if ((st.st_mode & 070) != 0 && !ourGroup(st.st_gid)) return false;
    // The ACL as the kernel stores it: a 4-byte version, then {u16 tag, u16 permissions,
    // u32 id} per entry.
    unsigned char acl[4 + 8 * 64];
    const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
    if (n < 0) return errno == ENODATA || errno == ENOTSUP;
    if (n < 4 || (n - 4) % 8 != 0) return false;
    for (ssize_t at = 4; at < n; at += 8) {
        uint16_t tag = 0;
        uint16_t permissions = 0;
        uint32_t id = 0;
        std::memcpy(&tag, acl + at, sizeof tag);
        std::memcpy(&permissions, acl + at + 2, sizeof permissions);
        std::memcpy(&id, acl + at + 4, sizeof id);
        constexpr uint16_t kNamedUser = 0x02, kOwningGroup = 0x04, kNamedGroup = 0x08;
        if (permissions == 0) continue;
        if ((tag == kNamedUser && !ourUser(id)) || (tag == kNamedGroup && !ourGroup(id)) ||
            (tag == kOwningGroup && !ourGroup(st.st_gid)))
            return false;
    }
    return true;
}

// The directory in which systemd hands a service its credentials ($CREDENTIALS_DIRECTORY),
// open, when path names a file directly in it (both resolved) and nobody but us and root may
// use the directory; else an invalid descriptor. name is the file's name in it.
UniqueFd CredentialsDirectoryOf(const std::string& path, std::string& name) {
    const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (dir == nullptr || dir[0] != '/') return UniqueFd();
    const std::filesystem::path file(path);
    name = file.filename().string();
    if (name.empty() || name == "." || name == "..") return UniqueFd();
    const std::string resolved = Resolved(dir);
    const std::string parent = file.has_parent_path() ? file.parent_path().string() : ".";
    if (resolved.empty() || Resolved(parent) != resolved) return UniqueFd();
    UniqueFd fd(::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !OnlyOursOrRoots(fd.get(), st))
        return UniqueFd();
    return fd;
}

}  // namespace

void LoginBook::Add(const std::string& address, Login login) {
    if (address == "*") {
        default_ = std::move(login);
        hasDefault_ = true;
        return;
    }
    byAddress_.insert_or_assign(address, std::move(login));
}

std::vector<std::string> LoginBook::Addresses() const {
    std::vector<std::string> out;
    for (const auto& [address, login] : byAddress_) out.push_back(address);
    return out;
}

const Login* LoginBook::For(const std::string& address) const {
    if (auto it = byAddress_.find(address); it != byAddress_.end()) return &it->second;
    return hasDefault_ ? &default_ : nullptr;
}

bool LoginBook::ReadFile(const std::string& path, std::string& error) {
    // Without blocking (a pipe there would hang the open until a writer came) and without
    // following a symbolic link; only then is the file looked at, and only a regular file of
    // the user's own is read. A file systemd handed over is also read when it is root's with
    // an ACL entry for us (0440, as newer systemd makes them), nobody else allowed in.
    std::string name;
    const UniqueFd credentials = CredentialsDirectoryOf(path, name);
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const UniqueFd fd(credentials.valid() ? ::openat(credentials.get(), name.c_str(), flags)
                                          : ::open(path.c_str(), flags));
    if (!fd.valid()) {
        error = "credentials file " + path +
                (errno == ELOOP ? std::string(" is a symbolic link; name the file itself")
                                : " cannot be read: " + std::string(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "credentials file " + path + " is not a regular file";
        return false;
    }
    const bool fromSystemd = credentials.valid() && OnlyOursOrRoots(fd.get(), st);
    if (st.st_uid != ::geteuid() && !fromSystemd) {
        error = "credentials file " + path + " belongs to another user (" +
                std::to_string(st.st_uid) + ")";
        return false;
    }
    if ((st.st_mode & 077) != 0 && !fromSystemd) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "credentials file " + path + " is open to others (mode " + mode +
                "); make it 0600 (chmod 600)";
        return false;
    }
    Secret text;
    if (!ReadSecret(fd.get(), kMaxFileBytes, text)) {
        error = "credentials file " + path + " cannot be read whole";
        return false;
    }

    bool ok = true;
    std::size_t lineNumber = 0;
    std::string_view rest = text.Reveal();
    while (ok && !rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t a = line.find_first_of(" \t");
        const std::size_t u = a == std::string_view::npos ? a : line.find_first_not_of(" \t", a);
        const std::size_t ue = u == std::string_view::npos ? u : line.find_first_of(" \t", u);
        const std::size_t p = ue == std::string_view::npos ? ue : line.find_first_not_of(" \t", ue);
        const std::string address(line.substr(0, a));
        if (p == std::string_view::npos || (address != "*" && !ParseAddress(address))) {
            // The line itself may hold a password: only its number is named.
            error = "credentials file " + path + " line " + std::to_string(lineNumber) +
                    ": want ADDRESS USER PASSWORD (ADDRESS a dotted IPv4 address or *)";
            ok = false;
            break;
        }
        Add(address, Login{std::string(line.substr(u, ue - u)), Secret(line.substr(p))});
    }
    return ok;
}

void LoginBook::ReadStore(const std::string& databasePath) {
    for (DeviceCredentials& row : credentials::LoadAllCredentials(databasePath)) {
        if (!row.password.empty() && !byAddress_.count(row.hostAddress)) {
            const std::string address = std::move(row.hostAddress);
            Add(address, std::move(row));
        }
    }
}

}  // namespace tavrin::logins
