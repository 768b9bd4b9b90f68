#include "browser_window.h"

#include "cplayer_gui_dlg.h"
#include "web_browser_dlg.h"

namespace tavrin::console {

void OpenBrowserWindow(CplayerGUIDlg* parent) {
    auto* w = new WebBrowerDlg(parent);
    w->show();
}

}  // namespace tavrin::console
