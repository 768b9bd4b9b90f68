#pragma once
// The per-user data directory that holds nothing.db. The searcher started from the desktop
// menu works in it, so that nothing.db has one stable place whatever directory the launcher
// gives; started by hand it works where it is started (the desktop entry passes --data-dir).
// The wall reads the store there. Plain C++, no Qt.

#include <optional>
#include <string>

namespace tavrin::logins {

// The option of the desktop entry.
inline constexpr const char* kDataDirectoryOption = "--data-dir";

// ${XDG_DATA_HOME:-~/.local/share}/tavrin.
std::string DataDirectory();

// Makes DataDirectory() (owner-only where it is made) and changes into it; the directory, or
// nullopt with a line on stderr when it cannot be made or entered (the current directory
// then stays).
std::optional<std::string> EnterDataDirectory();

}  // namespace tavrin::logins
