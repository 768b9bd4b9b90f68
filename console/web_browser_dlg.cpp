#include "web_browser_dlg.h"

#include "cplayer_gui_dlg.h"

namespace tavrin::console {

WebBrowerDlg::WebBrowerDlg(CplayerGUIDlg* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

WebBrowerDlg::~WebBrowerDlg() = default;

}  // namespace tavrin::console
