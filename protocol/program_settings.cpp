#include "protocol/program_settings.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace tavrin {
namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A config file's text as last read (nothing: no such file). A file is read again only when
// its copy is older than this: a setting asked on every exchange (the hosts' code page, twice
// a request) costs no file system call, and an edited file still counts within seconds.
constexpr auto kConfigRecheck = std::chrono::seconds(2);

std::optional<std::string> ConfigText(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    struct Copy {
        std::optional<std::string> text;
        Clock::time_point read;
    };
    static std::mutex mutex;
    static std::map<std::string, Copy> copies;
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex);
    if (const auto it = copies.find(path);
        it != copies.end() && now - it->second.read < kConfigRecheck)
        return it->second.text;
    Copy& copy = copies[path];
    copy.read = now;
    copy.text.reset();
    std::ifstream file(path);
    if (file) {
        // A settings file is a few lines; more than this is not read.
        std::string text(kMaxConfigBytes, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        copy.text = std::move(text);
    }
    return copy.text;
}

}  // namespace

std::vector<std::string> ConfigFiles() {
    if (const char* set = std::getenv("TAVRIN_CONFIG"); set && *set) return {set};
    std::vector<std::string> files;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        files.push_back(std::string(xdg) + "/tavrin/tavrin.conf");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        files.push_back(std::string(home) + "/.config/tavrin/tavrin.conf");
    }
    files.emplace_back("/etc/tavrin/tavrin.conf");
    return files;
}

std::optional<std::string> ConfigValue(std::string_view fileText, std::string_view key) {
    std::optional<std::string> found;
    while (!fileText.empty()) {
        const auto end = fileText.find('\n');
        const std::string_view line = Trim(fileText.substr(0, end));
        fileText = end == std::string_view::npos ? std::string_view{} : fileText.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)) != key) continue;
        found = std::string(Trim(line.substr(equals + 1)));  // the last one wins
    }
    return found;
}

std::optional<std::string> SettingValue(const char* environmentVariable,
                                        std::string_view configKey) {
    if (const char* set = std::getenv(environmentVariable)) return std::string(set);
    for (const std::string& path : ConfigFiles())
        if (const auto text = ConfigText(path))
            if (auto value = ConfigValue(*text, configKey)) return value;
    return std::nullopt;
}

}  // namespace tavrin
