#include "console/window_slot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace tavrin::console {
namespace {

// ":0.0", "localhost:10" -> a file-name part of letters, digits and '_'.
std::string DisplayTag(const std::string& display) {
    std::string tag;
    for (char c : display) tag += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ? c : '_';
    return tag.empty() ? std::string("none") : tag;
}

}  // namespace

std::string WindowSlot::DefaultDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/tavrin";
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return std::string(cache) + "/tavrin";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.cache/tavrin";
    return {};
}

WindowSlot WindowSlot::Take(const std::string& directory, const std::string& display) {
    if (directory.empty()) return {};
    ::mkdir(directory.c_str(), 0700);  // an existing one is used as it is
    const std::string stem = directory + "/console-" + DisplayTag(display) + "-";
    for (int index = 0; index < kSlots; ++index) {
        const std::string path = stem + std::to_string(index) + ".lock";
        UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock.valid()) return {};
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return WindowSlot(std::move(lock), index);
    }
    return {};
}

}  // namespace tavrin::console
