#include "vlcplugin/plugin_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

void AddPluginDirToVlcPath(const std::string& executablePath) {
    if (executablePath.empty()) return;
    std::error_code ec;
    // A bare name (argv[0] of a program found through PATH) says nothing about where the
    // program lies; the kernel knows.
    const fs::path given = executablePath.find('/') == std::string::npos
                               ? fs::read_symlink("/proc/self/exe", ec)
                               : fs::path(executablePath);
    if (ec) return;
    // Resolve a symbolic link to the program, so the directory beside the real one is found.
    fs::path exe = fs::weakly_canonical(fs::absolute(given, ec), ec);
    if (ec) return;
    const fs::path exeDir = exe.parent_path();
    const fs::path candidates[] = {
        exeDir / ".." / "lib" / TAVRIN_VLC_PLUGIN_SUBDIR,  // build tree
        exeDir / TAVRIN_VLC_PLUGIN_DIR_FROM_BIN,           // installed layout
    };
    for (const fs::path& candidate : candidates) {
        if (!fs::is_directory(candidate, ec)) continue;
        const std::string dir = fs::weakly_canonical(candidate, ec).string();
        const char* old = std::getenv("VLC_PLUGIN_PATH");
        std::string value = dir;
        if (old && *old) {
            const std::string current = old;
            if (current == dir || current.rfind(dir + ":", 0) == 0) return;  // already in front
            value += ":" + current;
        }
        setenv("VLC_PLUGIN_PATH", value.c_str(), 1);
        return;
    }
}
