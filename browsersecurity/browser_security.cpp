#include "browsersecurity/browser_security.h"

#include <QString>
#include <array>
#include <string>

#include "platform/registry.h"
#include "ui/message_box.h"

namespace tavrin::browsersecurity {

namespace reg = tavrin::platform;

namespace {

// The zone actions 配置IE allows, in the order they are written.
constexpr std::array<const char*, 11> kZoneActions = {
    "1001", "1004", "1200", "1201", "1400", "1402", "1405", "1609", "1804", "2300", "2201",
};
constexpr const char* kZoneKeyFormat =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\%1";
constexpr const char* kNewWindowsKey = "Software\\Microsoft\\Internet Explorer\\New Windows";

const QString kFailure = QStringLiteral("配置IE失败，请确保用管理员权限运行本程序和关闭杀毒软件");

}  // namespace

int AllowZoneActions(int zone) {
    const std::string path = QString::fromLatin1(kZoneKeyFormat).arg(zone).toStdString();
    reg::HKEY opened = nullptr;
    if (reg::RegOpenKeyExA(reg::Hive::CurrentUser, path, reg::KEY_ALL_ACCESS, &opened) !=
        reg::ERROR_SUCCESS)
        return -1;
    const reg::UniqueHKEY key(opened);
    static constexpr char kZero[4] = {0, 0, 0, 0};
    for (const char* name : kZoneActions) {
        if (reg::RegSetValueExA(key.get(), name, reg::REG_DWORD, std::string_view(kZero, 4)) !=
            reg::ERROR_SUCCESS)
            return -1;
    }
    reg::RegFlushKey(key.get());
    return 0;
}

void ConfigureBrowserSecurity(QWidget* parent) {
    for (int zone = 0; zone < 4; ++zone) AllowZoneActions(zone);
    bool failed = false;
    if (AllowZoneActions(4) != 0) {
        ui::ShowMessage(parent, kFailure, ui::BoxButtons::Ok, ui::BoxIcon::Error);
        failed = true;
    }

    reg::HKEY opened = nullptr;
    bool popupWritten = false;
    if (reg::RegOpenKeyExA(reg::Hive::CurrentUser, kNewWindowsKey, reg::KEY_ALL_ACCESS, &opened) ==
        reg::ERROR_SUCCESS) {
        const reg::UniqueHKEY key(opened);
        // "no" with its terminating zero: 3 bytes.
        popupWritten = reg::RegSetValueExA(key.get(), "PopupMgr", reg::REG_SZ,
                                           // NOLINTNEXTLINE(bugprone-string-constructor)
                                           std::string_view("no", 3)) == reg::ERROR_SUCCESS;
    }
    if (!popupWritten) {
        ui::ShowMessage(parent, kFailure, ui::BoxButtons::Ok, ui::BoxIcon::Error);
        failed = true;
    }
    // The platform's settings-change broadcast has no counterpart here: nothing on this
    // desktop reads these values but our own programs, which read them when they need them.
    if (!failed)
        ui::ShowMessage(parent, QStringLiteral("配置IE成功"), ui::BoxButtons::Ok,
                        ui::BoxIcon::Information);
}

}  // namespace tavrin::browsersecurity
