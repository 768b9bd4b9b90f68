#include "ctl/inventory_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "protocol/host_range.h"
#include "protocol/unique_fd.h"

namespace tavrin::ctl {
namespace {

constexpr const char* kKind = "tavrinctl-inventory";
constexpr int kVersion = 2;  // 1 held first_seen only; it is still read

void MakeDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// An exclusive lock on PATH.lock for the life of the object (none when it cannot be had: the
// file is then used without one, as before there were several writers).
class FileLock {
  public:
    explicit FileLock(const std::string& path) {
        MakeDirectories(path);
        fd_.Reset(
            ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        held_ = fd_.valid() && ::flock(fd_.get(), LOCK_EX) == 0;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return held_; }

  private:
    UniqueFd fd_;  // closing it releases the lock
    bool held_ = false;
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes NAME.tmp<pid> files beside path. Only under the lock: every writer holds it from
// creating its temporary file until it is renamed or removed, so any found then is what a
// killed writer left behind.
void RemoveStaleTemporaries(const std::string& path) {
    const std::string prefix = BaseNameOf(path) + ".tmp";
    const std::string directory = DirectoryOf(path);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);  // a planted link goes, not what it names
    }
    ::closedir(dir);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file of its own at path: never one that is there already, never through a link.
UniqueFd CreateExclusive(const std::string& path) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), kFlags, 0666));
    if (!fd.valid() && errno == EEXIST && ::unlink(path.c_str()) == 0)
        fd.Reset(::open(path.c_str(), kFlags, 0666));
    return fd;
}

std::int64_t Integer(const nlohmann::json& host, const char* key) {
    const auto it = host.find(key);
    return it != host.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string Text(const nlohmann::json& host, const char* key) {
    const auto it = host.find(key);
    return it != host.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A sighting into what is known of the host: first seen the earliest, last seen the latest,
// the names it came with in place of older ones.
void Merge(KnownHost& into, const KnownHost& seen) {
    into.firstSeen = std::min(into.firstSeen, seen.firstSeen);
    into.lastSeen = std::max(into.lastSeen, seen.lastSeen);
    if (!seen.identifier.empty()) into.identifier = seen.identifier;
    if (!seen.title.empty()) into.title = seen.title;
    if (!seen.model.empty()) into.model = seen.model;
}

}  // namespace

std::string DefaultInventoryPath() {
    // Relative directories are ignored, as the XDG base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/tavrin/tavrinctl-inventory.json";
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') {
        home = env;
    } else {
        // A service started without HOME: the account's own home, never a shared directory
        // such as /tmp, where another user could have made the folders first.
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty() || home == "/") return {};
    return home + "/.local/state/tavrin/tavrinctl-inventory.json";
}

InventoryFile::InventoryFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") path_.clear();
    Reload();
}

void InventoryFile::Reload() {
    if (path_.empty()) return;
    FileLock lock(path_);
    if (lock.held()) RemoveStaleTemporaries(path_);
    ReadLocked();
}

bool InventoryFile::ReadLocked() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        hosts_.clear();
        return true;
    }
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    // Anything that is not ours is left as it is and not overwritten.
    if (j.is_discarded() || !j.is_object() || j.value("kind", "") != kKind ||
        !j.contains("hosts") || !j["hosts"].is_object()) {
        std::fprintf(stderr,
                     "tavrinctl: inventory %s is not tavrinctl's; known hosts are not kept\n",
                     path_.c_str());
        path_.clear();
        hosts_.clear();
        return false;
    }
    hosts_.clear();
    for (const auto& [address, host] : j["hosts"].items()) {
        if (!ParseAddress(address) || !host.is_object()) continue;
        KnownHost known;
        known.firstSeen = Integer(host, "first_seen");
        known.lastSeen = std::max(Integer(host, "last_seen"), known.firstSeen);
        if (known.firstSeen <= 0) continue;
        known.identifier = Text(host, "identifier");
        known.title = Text(host, "title");
        known.model = Text(host, "model");
        hosts_[address] = std::move(known);
    }
    return true;
}

bool InventoryFile::WriteLocked() {
    nlohmann::json hosts = nlohmann::json::object();
    for (const auto& [address, h] : hosts_) {
        nlohmann::json entry{{"first_seen", h.firstSeen}, {"last_seen", h.lastSeen}};
        if (!h.identifier.empty()) entry["identifier"] = h.identifier;
        if (!h.title.empty()) entry["title"] = h.title;
        if (!h.model.empty()) entry["model"] = h.model;
        hosts[address] = std::move(entry);
    }
    const std::string text =
        nlohmann::json{{"kind", kKind}, {"version", kVersion}, {"hosts", hosts}}.dump(
            1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    // Written in full and synced before it takes the file's name: a crash leaves the old file
    // or the new one, and at worst a temporary file that the next start removes.
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    UniqueFd fd = CreateExclusive(temporary);
    if (!fd.valid()) return false;
    bool ok = WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    ok = ::close(fd.Release()) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path_.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (UniqueFd directory{::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        directory.valid())
        ::fsync(directory.get());
    return ok;
}

void InventoryFile::Note(const std::string& address, std::int64_t unixTime,
                         const KnownHost& names) {
    if (unixTime <= 0) return;
    KnownHost seen = names;
    seen.firstSeen = seen.lastSeen = unixTime;
    for (auto* map : {&hosts_, &noted_}) {
        auto [it, made] = map->try_emplace(address, seen);
        if (!made) Merge(it->second, seen);
    }
}

bool InventoryFile::Save() {
    if (path_.empty() || noted_.empty()) return true;
    bool ok = false;
    {
        FileLock lock(path_);
        if (!ReadLocked()) return false;
        for (const auto& [address, seen] : noted_) {
            auto [it, made] = hosts_.try_emplace(address, seen);
            if (!made) Merge(it->second, seen);
        }
        ok = WriteLocked();
    }
    if (ok) noted_.clear();
    if (!ok && !warned_) {
        std::fprintf(stderr,
                     "tavrinctl: inventory %s cannot be written; known hosts are not kept\n",
                     path_.c_str());
        warned_ = true;
    }
    return ok;
}

bool InventoryFile::Forget(const std::vector<std::string>& addresses,
                           std::vector<std::string>& forgotten, std::string& error) {
    if (path_.empty()) {
        error = "no inventory (--inventory -)";
        return false;
    }
    FileLock lock(path_);
    if (!ReadLocked()) {
        error = "the inventory is not tavrinctl's";
        return false;
    }
    for (const std::string& address : addresses) {
        noted_.erase(address);
        if (hosts_.erase(address)) forgotten.push_back(address);
    }
    if (forgotten.empty() || WriteLocked()) return true;
    error = "the inventory cannot be written";
    return false;
}

}  // namespace tavrin::ctl
