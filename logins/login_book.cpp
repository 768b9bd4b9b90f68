#include "logins/login_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "credentials/credential_store.h"
#include "protocol/host_range.h"
#include "protocol/secret_wipe.h"
#include "protocol/unique_fd.h"

namespace tavrin::logins {
namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

void Wipe(Login& login) {
    WipeSecret(login.userName);
    WipeSecret(login.password);
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

LoginBook::~LoginBook() {
    for (auto& [address, login] : byAddress_) Wipe(login);
    Wipe(default_);
}

void LoginBook::Add(const std::string& address, Login login) {
    if (address == "*") {
        Wipe(default_);
        default_ = std::move(login);
        hasDefault_ = true;
        return;
    }
    auto [it, made] = byAddress_.try_emplace(address);
    if (!made) Wipe(it->second);
    it->second = std::move(login);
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
    // the user's own is read.
    const UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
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
    if (st.st_uid != ::geteuid()) {
        error = "credentials file " + path + " belongs to another user (" +
                std::to_string(st.st_uid) + ")";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "credentials file " + path + " is open to others (mode " + mode +
                "); make it 0600 (chmod 600)";
        return false;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < kMaxFileBytes)
        text.append(buf, static_cast<std::size_t>(n));
    WipeSecret(buf, sizeof buf);
    if (n < 0 || text.size() >= kMaxFileBytes) {
        WipeSecret(text);
        error = "credentials file " + path + " cannot be read whole";
        return false;
    }

    bool ok = true;
    std::size_t lineNumber = 0;
    std::string_view rest = text;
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
        Add(address, Login{std::string(line.substr(u, ue - u)), std::string(line.substr(p))});
    }
    WipeSecret(text);
    return ok;
}

void LoginBook::ReadStore(const std::string& databasePath) {
    std::vector<credentials::StoredLogin> rows = credentials::LoadAllCredentials(databasePath);
    for (credentials::StoredLogin& row : rows) {
        if (!row.password.empty() && !byAddress_.count(row.hostAddress))
            Add(row.hostAddress, Login{row.userName, row.password});
        WipeSecret(row.userName);
        WipeSecret(row.password);
    }
}

}  // namespace tavrin::logins
