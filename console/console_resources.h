#pragma once
// The console's dialog resources and fixed texts.

#include <array>

#include "ui/dialog_template.h"

namespace tavrin::console {

// Control ids of dialog 102.
enum MainWindowControlId : int {
    IDC_START = 1000,
    IDC_STOP = 1001,
    IDC_FULLSCREEN = 1006,
    IDC_CHANGE_IP = 1010,
    IDC_FACTORY = 1011,
    IDC_VIDEO = 1012,
    IDC_REBOOT = 1013,
    IDC_REPAIR_IE = 1014,
    IDC_OUTSIDE1 = 1015,
    IDC_DUAL = 1016,
    IDC_INSIDE1 = 1017,
    IDC_SINGLE = 1018,
    IDC_OUTSIDE3 = 1019,
    IDC_OUTSIDE2 = 1020,
    IDC_QUAD = 1021,
    IDC_WEB_PAGE = 1022,
    IDC_RECORD = 1023,
    IDC_USB = 1024,
    IDC_HDD = 1025,
    IDC_SCHEDULE = 1026,
};

// The system-menu command of the About item.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// String 101: the About item's text.
inline constexpr const char* kAboutMenuText = "关于 TavrinPlayer....";
inline constexpr const char* kProgramTitle = "Tavrin播放器";

// Buttons hidden for full screen, and shown again, in this order.
inline constexpr std::array<int, 19> kFullScreenButtons = {
    IDC_OUTSIDE1, IDC_HDD,       IDC_DUAL,       IDC_INSIDE1,  IDC_SINGLE,
    IDC_OUTSIDE3, IDC_OUTSIDE2,  IDC_QUAD,       IDC_RECORD,   IDC_START,
    IDC_STOP,     IDC_CHANGE_IP, IDC_SCHEDULE,   IDC_FACTORY,  IDC_REBOOT,
    IDC_USB,      IDC_WEB_PAGE,  IDC_FULLSCREEN, IDC_REPAIR_IE};

// Controls disabled in maintenance operation.
inline constexpr std::array<int, 13> kMaintenanceDisabled = {
    IDC_OUTSIDE1, IDC_HDD,    IDC_DUAL,  IDC_INSIDE1, IDC_SINGLE,    IDC_OUTSIDE3, IDC_OUTSIDE2,
    IDC_QUAD,     IDC_RECORD, IDC_START, IDC_STOP,    IDC_CHANGE_IP, IDC_SCHEDULE};

ui::DialogTemplate MainDialogTemplate();   // dialog 102
ui::DialogTemplate AboutDialogTemplate();  // dialog 100

// Control ids of dialog 100. The three links are its link targets, in the order of its
// rectangles (mail link first).
enum AboutControlId : int {
    IDC_ABOUT_OK = 1,
    IDC_ABOUT_MAIL = 1019,
    IDC_ABOUT_VLC_LABEL = 1042,
    IDC_ABOUT_VLC = 1043,
    IDC_ABOUT_WXSQLITE_LABEL = 1044,
    IDC_ABOUT_WXSQLITE = 1045,
};
inline constexpr const char* kAuthorAddress = "tavrin-player@example.org";
inline constexpr const char* kVlcHomePage = "https://www.videolan.org/vlc/";
inline constexpr const char* kWxSqlitePage = "https://utelle.github.io/wxsqlite3/";

}  // namespace tavrin::console
