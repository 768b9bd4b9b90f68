// The browser window as a module that TavrinPlayer loads on the first 课程表 / U盘 / 硬盘
// press. Its console symbols resolve against the program, which exports them.

#include <QtGlobal>

#include "console/browser/browser_dialog.h"
#include "console/main_window.h"

// main has prepared the process for the web engine (PrepareWebEngineForUser).
extern "C" Q_DECL_EXPORT void TavrinOpenBrowserWindow(tavrin::console::CplayerGUIDlg* parent) {
    auto* w = new tavrin::console::WebBrowerDlg(parent);
    w->show();
}
