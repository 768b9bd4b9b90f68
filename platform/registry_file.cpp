// The registry as a file store: a key is a directory, each value one file "<name>.value"
// holding the type (4 bytes, little endian) and then the data bytes. Key and value names are
// looked up without regard to ASCII letter case, as the platform does; a value name is kept
// in its file name percent-encoded so any byte can appear in it.
//
// A key or value whose owner write bit is clear refuses writes (ERROR_ACCESS_DENIED). The
// mode bits are read directly rather than through access(): root may write anything, but a
// store that an administrator made read-only must still behave as read-only.
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace tavrin::platform {

class RegistryKey {
  public:
    RegistryKey(Hive hive, std::string dir, std::uint32_t access)
        : hive(hive), dir(std::move(dir)), access(access) {}
    Hive hive;
    std::string dir;
    std::uint32_t access;
};

namespace {

constexpr const char* kValueSuffix = ".value";

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

// Key path components; nullopt when a component cannot name a directory.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view subKey) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= subKey.size()) {
        std::size_t end = subKey.find('\\', start);
        if (end == std::string_view::npos) end = subKey.size();
        std::string_view part = subKey.substr(start, end - start);
        if (!part.empty()) {
            if (part == "." || part == ".." || part.find('/') != std::string_view::npos ||
                part.find('\0') != std::string_view::npos) {
                return std::nullopt;
            }
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OwnerWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

// The entry of dir whose name equals want without regard to case; directories or files.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view want,
                                     bool wantDirectory) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!EqualsNoCase(name, want)) continue;
        std::string full = dir + "/" + std::string(name);
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) != wantDirectory) continue;
        found = std::string(name);
        if (name == want) break;  // an exact match wins over another spelling
    }
    ::closedir(d);
    return found;
}

std::string EncodeValueName(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == ' ';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + kValueSuffix;
}

mode_t DirectoryMode(Hive hive) { return hive == Hive::CurrentUser ? 0700 : 0755; }
mode_t FileMode(Hive hive) { return hive == Hive::CurrentUser ? 0600 : 0644; }

void MakeUserStoreFromDefaults();

// The key's directory after case-insensitive lookup of every component, or nullopt.
std::optional<std::string> ResolveKey(Hive hive, std::string_view subKey) {
    auto parts = SplitKeyPath(subKey);
    if (!parts) return std::nullopt;
    if (hive == Hive::CurrentUser) MakeUserStoreFromDefaults();
    std::string dir = HiveDirectory(hive);
    if (!IsDirectory(dir)) return std::nullopt;
    for (const auto& part : *parts) {
        auto entry = FindEntry(dir, part, true);
        if (!entry) return std::nullopt;
        dir += "/" + *entry;
    }
    return dir;
}

bool MakeDirectories(const std::string& path, mode_t mode) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return IsDirectory(path);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Up to size bytes from fd; fewer only at the end of the file or on an error.
std::size_t ReadUpTo(int fd, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint32_t ValueType(const unsigned char header[4]) {
    return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
           static_cast<std::uint32_t>(header[2]) << 16 |
           static_cast<std::uint32_t>(header[3]) << 24;
}

std::optional<std::string> ReadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void RemoveTree(const std::string& path) {
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = path + "/" + std::string(name);
            struct stat st {};
            if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                RemoveTree(full);
            } else {
                ::unlink(full.c_str());
            }
        }
        ::closedir(d);
    }
    ::rmdir(path.c_str());
}

// Copies the keys (directories) and values (".value" files) of one store into another with
// the user's modes; nothing else is copied and no link is followed.
bool CopyTree(const std::string& from, const std::string& to, int depth) {
    if (depth > 64) return false;
    DIR* d = ::opendir(from.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string source = from + "/" + std::string(name);
        std::string target = to + "/" + std::string(name);
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ok = ::mkdir(target.c_str(), DirectoryMode(Hive::CurrentUser)) == 0 &&
                 CopyTree(source, target, depth + 1);
        } else if (S_ISREG(st.st_mode) && name.size() > std::strlen(kValueSuffix) &&
                   name.ends_with(kValueSuffix)) {
            auto content = ReadFile(source);
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            FileMode(Hive::CurrentUser));
            ok = content && fd >= 0 && WriteAll(fd, content->data(), content->size());
            if (fd >= 0) ok = (::close(fd) == 0) && ok;
        }
        if (!ok) break;
    }
    ::closedir(d);
    return ok;
}

// A user's store that does not exist yet is made from the machine's defaults: copied aside
// and renamed into place, so two first uses at once leave one whole copy.
void MakeUserStoreFromDefaults() {
    const std::string store = HiveDirectory(Hive::CurrentUser);
    struct stat st {};
    if (::lstat(store.c_str(), &st) == 0 || errno != ENOENT) return;
    const std::string defaults = HiveDirectory(Hive::DefaultUser);
    if (!IsDirectory(defaults)) return;
    const std::string parent = store.substr(0, store.rfind('/'));
    if (parent.empty() || !MakeDirectories(parent, DirectoryMode(Hive::CurrentUser))) return;
    std::string temp = parent + "/.new-XXXXXX";
    if (!::mkdtemp(temp.data())) return;
    if (!CopyTree(defaults, temp, 0) || ::rename(temp.c_str(), store.c_str()) != 0) {
        RemoveTree(temp);
    }
}

}  // namespace

std::string HiveDirectory(Hive hive) {
    const char* name = hive == Hive::CurrentUser    ? "HKEY_CURRENT_USER"
                       : hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE"
                                                    : "DEFAULT_USER";
    if (const char* root = std::getenv("TAVRIN_REGISTRY_ROOT"); root && *root) {
        return std::string(root) + "/" + name;
    }
    if (hive != Hive::CurrentUser) return std::string("/etc/tavrin/registry/") + name;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home && *home ? home : "/") + "/.config";
    }
    return config + "/tavrin/registry/" + name;
}

long RegOpenKeyExA(Hive hive, std::string_view subKey, std::uint32_t access, HKEY* result) {
    if (!result) return ERROR_FILE_NOT_FOUND;
    *result = nullptr;
    auto dir = ResolveKey(hive, subKey);
    if (!dir) return ERROR_FILE_NOT_FOUND;
    *result = new RegistryKey(hive, std::move(*dir), access);
    return ERROR_SUCCESS;
}

long RegQueryValueExA(HKEY key, std::string_view name, std::uint32_t* type, std::string* data,
                      std::uint32_t* size) {
    if (!key) return ERROR_FILE_NOT_FOUND;
    auto file = FindEntry(key->dir, EncodeValueName(name), false);
    if (!file) return ERROR_FILE_NOT_FOUND;
    // The value's size is checked against the caller's limit before its data is read, and no
    // more than the limit is ever read: a huge value file costs nothing.
    // Non-blocking: a FIFO planted as a value must not hold the reader.
    const int fd = ::open((key->dir + "/" + *file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ERROR_FILE_NOT_FOUND;
    struct stat st {};
    unsigned char header[4];
    const bool headed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4 &&
                        ReadUpTo(fd, reinterpret_cast<char*>(header), 4) == 4;
    if (!headed) {
        ::close(fd);
        return ERROR_FILE_NOT_FOUND;
    }
    const auto dataSize = static_cast<std::uint64_t>(st.st_size) - 4;
    if (type) *type = ValueType(header);
    long result = ERROR_SUCCESS;
    if (size) {
        const std::uint32_t limit = *size;
        *size = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataSize, UINT32_MAX));
        if (data && dataSize > limit) result = ERROR_MORE_DATA;
    }
    if (data && result == ERROR_SUCCESS) {
        // Without a limit the platform reads nothing; here at most what the size said.
        const std::size_t want =
            size ? *size : static_cast<std::size_t>(std::min<std::uint64_t>(dataSize, UINT32_MAX));
        data->assign(want, '\0');
        const std::size_t got = ReadUpTo(fd, data->data(), want);
        data->resize(got);
        if (size) *size = static_cast<std::uint32_t>(got);
    }
    ::close(fd);
    return result;
}

long RegSetValueExA(HKEY key, std::string_view name, std::uint32_t type, std::string_view data) {
    if (!key) return ERROR_FILE_NOT_FOUND;
    if ((key->access & KEY_ALL_ACCESS) != KEY_ALL_ACCESS) return ERROR_ACCESS_DENIED;
    if (!IsDirectory(key->dir)) return ERROR_FILE_NOT_FOUND;  // deleted since it was opened
    if (!OwnerWritable(key->dir)) return ERROR_ACCESS_DENIED;
    std::string encoded = EncodeValueName(name);
    std::string target = key->dir + "/" + FindEntry(key->dir, encoded, false).value_or(encoded);
    if (::access(target.c_str(), F_OK) == 0 && !OwnerWritable(target)) return ERROR_ACCESS_DENIED;

    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((type >> (8 * i)) & 0xFF);
    bytes.append(data);
    // Written aside and renamed over, so a reader never sees half a value.
    std::string temp = key->dir + "/.tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return ERROR_ACCESS_DENIED;
    bool ok = ::fchmod(fd, FileMode(key->hive)) == 0 && WriteAll(fd, bytes.data(), bytes.size()) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

long RegFlushKey(HKEY key) {
    if (!key) return ERROR_FILE_NOT_FOUND;
    int fd = ::open(key->dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ERROR_FILE_NOT_FOUND;
    ::fsync(fd);
    ::close(fd);
    return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key) {
    if (!key) return ERROR_FILE_NOT_FOUND;
    delete key;
    return ERROR_SUCCESS;
}

bool SeedKey(Hive hive, std::string_view subKey) {
    auto parts = SplitKeyPath(subKey);
    if (!parts) return false;
    if (hive == Hive::CurrentUser) MakeUserStoreFromDefaults();
    std::string dir = HiveDirectory(hive);
    if (!MakeDirectories(dir, DirectoryMode(hive))) return false;
    for (const auto& part : *parts) {
        auto entry = FindEntry(dir, part, true);
        dir += "/" + entry.value_or(part);
        if (!entry && ::mkdir(dir.c_str(), DirectoryMode(hive)) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return IsDirectory(dir);
}

}  // namespace tavrin::platform
