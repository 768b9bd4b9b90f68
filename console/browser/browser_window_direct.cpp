/*
 * Opens the window by constructing it directly; no pointer is kept, since closing deletes it.
 */
#include "console/browser/browser_window.h"

#include "console/browser/browser_dialog.h"
#include "console/main_window.h"

namespace tavrin::console {

void OpenBrowserWindow(CplayerGUIDlg* parent) {
    auto* w = new WebBrowerDlg(parent);
    w->show();
}

}  // namespace tavrin::console
