#include "ctl/inventory_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "protocol/host_range.h"

namespace tavrin::ctl {
namespace {

constexpr const char* kKind = "tavrinctl-inventory";

void MakeDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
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
    if (path_.empty() || path_ == "-") return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    // Anything that is not ours is left as it is and not overwritten.
    if (j.is_discarded() || !j.is_object() || j.value("kind", "") != kKind ||
        !j.contains("hosts") || !j["hosts"].is_object()) {
        std::fprintf(stderr, "tavrinctl: inventory %s is not tavrinctl's; first seen is not kept\n",
                     path_.c_str());
        path_.clear();
        return;
    }
    for (const auto& [address, host] : j["hosts"].items()) {
        if (!ParseAddress(address) || !host.is_object() || !host.contains("first_seen") ||
            !host["first_seen"].is_number_integer())
            continue;
        firstSeen_[address] = host["first_seen"].get<std::int64_t>();
    }
}

std::int64_t InventoryFile::FirstSeen(const std::string& address) const {
    const auto it = firstSeen_.find(address);
    return it == firstSeen_.end() ? 0 : it->second;
}

void InventoryFile::Note(const std::string& address, std::int64_t unixTime) {
    if (unixTime <= 0) return;
    auto [it, made] = firstSeen_.try_emplace(address, unixTime);
    if (made || unixTime < it->second) {
        it->second = unixTime;
        dirty_ = true;
    }
}

bool InventoryFile::Save() {
    if (path_.empty() || path_ == "-" || !dirty_) return true;
    nlohmann::json hosts = nlohmann::json::object();
    for (const auto& [address, seen] : firstSeen_) hosts[address] = {{"first_seen", seen}};
    const std::string text =
        nlohmann::json{{"kind", kKind}, {"version", 1}, {"hosts", hosts}}.dump(1) + "\n";
    MakeDirectories(path_);
    const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
    bool ok = false;
    if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
        ok = ok && std::rename(temporary.c_str(), path_.c_str()) == 0;
        if (!ok) std::remove(temporary.c_str());
    }
    if (!ok && !warned_) {
        std::fprintf(stderr, "tavrinctl: inventory %s cannot be written; first seen is not kept\n",
                     path_.c_str());
        warned_ = true;
    }
    dirty_ = !ok;
    return ok;
}

}  // namespace tavrin::ctl
