#pragma once
// The modeless login dialog (dialog 140). Deletes itself when closed.

#include <QDialog>
#include <string>

namespace tavrin::searcher {

class CGuiCtrlPointDlg;

class LoginDlg : public QDialog {
    Q_OBJECT
public:
    // hostAddress: the text the dialog is opened with (a list row's address, or empty).
    LoginDlg(std::string hostAddress, CGuiCtrlPointDlg* owner);
    ~LoginDlg() override;

private:
    std::string hostAddress_;
};

}  // namespace tavrin::searcher
