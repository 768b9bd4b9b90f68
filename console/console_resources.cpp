#include "console/console_resources.h"

namespace tavrin::console {

using ui::ControlKind;

ui::DialogTemplate MainDialogTemplate() {
    ui::DialogTemplate t;
    t.resourceId = 102;
    t.caption = QString::fromUtf8(kProgramTitle);
    t.width = 379;
    t.height = 331;
    t.fontFamily = QStringLiteral("MS Shell Dlg");
    t.pointSize = 9;
    const auto button = [](int id, const char* text, int x, int y, int w, int h,
                           ControlKind kind = ControlKind::PushButton) {
        return ui::ControlTemplate{id, kind, QString::fromUtf8(text), x, y, w, h};
    };
    t.controls = {
        button(IDC_START, "开始", 119, 248, 28, 25, ControlKind::DefaultPushButton),
        button(IDC_STOP, "停止", 189, 248, 28, 25),
        button(IDC_OUTSIDE1, "画外画1", 9, 289, 33, 32),
        button(IDC_DUAL, "双画面", 50, 289, 33, 32),
        button(IDC_INSIDE1, "画中画1", 91, 289, 33, 32),
        button(IDC_SINGLE, "单画面", 132, 289, 33, 32),
        button(IDC_OUTSIDE3, "画外画3", 173, 289, 33, 32),
        button(IDC_OUTSIDE2, "画外画2", 214, 289, 33, 32),
        button(IDC_QUAD, "四画面", 255, 289, 33, 32),
        button(IDC_WEB_PAGE, "登录网页", 296, 289, 33, 32),
        button(IDC_RECORD, "开始录制", 337, 289, 33, 32),
        button(IDC_CHANGE_IP, "更改IP", 14, 248, 28, 25),
        button(IDC_FACTORY, "出厂", 49, 248, 28, 25),
        button(IDC_REBOOT, "重启", 84, 248, 28, 25),
        button(IDC_REPAIR_IE, "修复IE", 224, 248, 28, 25),
        button(IDC_USB, "U盘", 259, 248, 28, 25),
        button(IDC_HDD, "硬盘", 294, 248, 28, 25),
        button(IDC_SCHEDULE, "课程表", 329, 248, 28, 25),
        ui::ControlTemplate{IDC_VIDEO, ControlKind::Edit, QString(), 7, 7, 365, 227},
        button(IDC_FULLSCREEN, "全屏", 154, 248, 28, 25, ControlKind::DefaultPushButton),
    };
    return t;
}

ui::DialogTemplate AboutDialogTemplate() {
    ui::DialogTemplate t;
    t.resourceId = 100;
    t.caption = QStringLiteral("About Tavrin Player");
    t.width = 291;
    t.height = 130;
    t.fontFamily = QStringLiteral("MS Shell Dlg");
    t.pointSize = 9;
    const auto text = [](int id, const char* s, int x, int y, int w, int h) {
        return ui::ControlTemplate{id, ControlKind::StaticText, QString::fromUtf8(s), x, y, w, h};
    };
    t.controls = {
        ui::ControlTemplate{-1, ControlKind::Icon, QString(), 37, 14, 18, 18},
        text(-1, "Tavrin Player", 69, 20, 142, 8),
        text(-1, "作者:", 31, 49, 19, 8),
        text(IDC_ABOUT_MAIL, kAuthorAddress, 87, 48, 54, 8),
        text(IDC_ABOUT_VLC_LABEL, "VLC官网:", 31, 67, 29, 8),
        text(IDC_ABOUT_VLC, kVlcHomePage, 87, 67, 83, 8),
        text(IDC_ABOUT_WXSQLITE_LABEL, "WXSQLITE3:", 31, 84, 42, 8),
        text(IDC_ABOUT_WXSQLITE, kWxSqlitePage, 87, 84, 176, 8),
        ui::ControlTemplate{IDC_ABOUT_OK, ControlKind::DefaultPushButton, QStringLiteral("OK"), 234,
                            109, 50, 14},
    };
    return t;
}

}  // namespace tavrin::console
