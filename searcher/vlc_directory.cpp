#include "searcher/vlc_directory.h"

#include <unistd.h>

#include <QString>

#include "platform/registry.h"
#include "ui/message_box.h"

namespace tavrin::searcher {

namespace reg = tavrin::platform;

int VersionClass(int major, int minor) {
    if (major == 5 && minor == 0) return 0;
    if (major == 5 && minor == 1) return 2;
    if (major == 5 && minor == 2) return 1;
    if (major == 6 && minor == 0) return 3;
    if (major == 6 && minor == 1) return 4;
    return 6;
}

int VersionClassOfThisPlatform() { return 6; }

std::optional<std::string> DirectoryFromReinstallCommand(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::string_view rest = value.substr(1);
    const std::size_t marker = rest.find("spad-setup.exe");
    if (marker == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, marker));
}

VlcStepResult SetVlcCurrentDirectory(QWidget* parent, int versionClass) {
    const bool videoLan = versionClass < 4;
    reg::HKEY opened = nullptr;
    if (reg::RegOpenKeyExA(reg::Hive::LocalMachine, videoLan ? kVideoLanKey : kInstallInfoKey,
                           reg::KEY_READ, &opened) != reg::ERROR_SUCCESS) {
        ui::ShowMessage(
            parent,
            QStringLiteral("找不到VLC安装信息,请管理员权限运行本程序并确保已经安装VLC播放器"),
            ui::BoxButtons::Ok, ui::BoxIcon::Error);
        return VlcStepResult::NoKey;
    }
    const reg::UniqueHKEY key(opened);
    std::uint32_t type = 0;
    std::uint32_t size = kVlcValueLimit;
    std::string data;
    if (reg::RegQueryValueExA(key.get(), videoLan ? "InstallDir" : "ReinstallCommand", &type, &data,
                              &size) != reg::ERROR_SUCCESS) {
        ui::ShowMessage(
            parent,
            QStringLiteral("读不到VLC安装信息,请管理员权限运行本程序并确保已经安装VLC播放器"),
            ui::BoxButtons::Ok, ui::BoxIcon::Error);
        return VlcStepResult::NoValue;
    }
    // The value is text up to its terminator, whatever its registry type.
    const std::string text = data.substr(0, data.find('\0'));
    std::optional<std::string> directory =
        videoLan ? std::optional<std::string>(text) : DirectoryFromReinstallCommand(text);
    VlcStepResult result = VlcStepResult::NoDirectory;
    if (directory) {
        [[maybe_unused]] int changed = ::chdir(directory->c_str());  // result not looked at
        result = VlcStepResult::Changed;
    }
    return result;
}

}  // namespace tavrin::searcher
