#include "ctl/inventory_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
        if (fd_.valid()) ::flock(fd_.get(), LOCK_EX);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    UniqueFd fd_;  // closing it releases the lock
};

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
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base =
        state && *state ? state : std::string(home && *home ? home : "/tmp") + "/.local/state";
    return base + "/tavrin/tavrinctl-inventory.json";
}

InventoryFile::InventoryFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") path_.clear();
    Reload();
}

void InventoryFile::Reload() {
    if (path_.empty()) return;
    FileLock lock(path_);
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
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    bool ok = false;
    if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
        ok = ok && std::rename(temporary.c_str(), path_.c_str()) == 0;
        if (!ok) std::remove(temporary.c_str());
    }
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
