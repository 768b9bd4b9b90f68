// The browser window as a module that TavrinPlayer loads on the first 课程表 / U盘 / 硬盘
// press. Its console symbols resolve against the program, which exports them.

#include <unistd.h>

#include <QtGlobal>

#include "cplayer_gui_dlg.h"
#include "web_browser2.h"
#include "web_browser_dlg.h"

extern "C" Q_DECL_EXPORT void TavrinOpenBrowserWindow(tavrin::console::CplayerGUIDlg* parent) {
    // The web engine starts with the first view; its sandbox decision must be made before.
    static const bool prepared = [] {
        if (tavrin::console::WebEngineSandboxNeedsDisabling(geteuid()))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return true;
    }();
    (void)prepared;
    auto* w = new tavrin::console::WebBrowerDlg(parent);
    w->show();
}
