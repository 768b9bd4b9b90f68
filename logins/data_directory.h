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

// The store of logins that tavrinctl and the wall read when none is named: ./nothing.db when
// it exists (where a searcher started from a terminal keeps its logins), else the data
// directory's (where the menu's searcher keeps them). other: the store that exists but is not
// read (the data directory's, when both exist and are two files), else empty.
struct LoginStore {
    std::string path;
    std::string other;
};
LoginStore ChooseLoginStore(const std::string& dataDirectory);

// "logins from PATH; OTHER also exists, not read (HOW reads it)", for stderr when the choice
// passed over another store; empty when there was none.
std::string LoginStoreNote(const LoginStore& store, const std::string& naming);

}  // namespace tavrin::logins
