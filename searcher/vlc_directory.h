#pragma once
// The start-up step that makes VLC's installation directory the current directory, so the
// consoles the searcher starts run there. VLC's directory is read from the registry.

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tavrin::searcher {

// The version class of a Windows version (5.0 -> 0, 5.1 -> 2, 5.2 -> 1, 6.0 -> 3, 6.1 -> 4,
// any other -> 6). Below 4 the VideoLAN key is read, else the InstallInfo key.
int VersionClass(int major, int minor);
// This platform is none of the listed versions: class 6, the InstallInfo key.
int VersionClassOfThisPlatform();

inline constexpr const char* kVideoLanKey = "SoftWare\\VideoLAN\\VLC";
inline constexpr const char* kInstallInfoKey = "SoftWare\\Clients\\Media\\VLC\\InstallInfo";
inline constexpr std::uint32_t kVlcValueLimit = 400;  // bytes, terminator included

// The directory in a ReinstallCommand value: its text after the first character, cut before
// the first "spad-setup.exe". nullopt when the text holds no installer name (then the value
// names no directory and the current directory stays as it is).
std::optional<std::string> DirectoryFromReinstallCommand(std::string_view value);

enum class VlcStepResult { Changed, NoKey, NoValue, NoDirectory };

// Runs the step for versionClass; shows its two messages on parent.
VlcStepResult SetVlcCurrentDirectory(QWidget* parent, int versionClass);

}  // namespace tavrin::searcher
