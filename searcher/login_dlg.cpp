/*
 * Sets up a login dialog that closing deletes, so it must be created with new.
 */
#include "login_dlg.h"

#include "cguictrlpoint_dlg.h"

namespace tavrin::searcher {

LoginDlg::LoginDlg(std::string hostAddress, CGuiCtrlPointDlg* owner)
    : QDialog(owner), hostAddress_(std::move(hostAddress)) {
    setAttribute(Qt::WA_DeleteOnClose);
}

LoginDlg::~LoginDlg() = default;

}  // namespace tavrin::searcher
