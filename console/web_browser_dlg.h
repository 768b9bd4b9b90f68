#pragma once
// The modeless schedule / storage browser window (dialog 135). Deletes itself when closed.

#include <QDialog>
#include <QString>

namespace tavrin::console {

class CplayerGUIDlg;

class WebBrowerDlg : public QDialog {
    Q_OBJECT
public:
    // Reads parent->state().browserPage during construction (its role for its whole life).
    explicit WebBrowerDlg(CplayerGUIDlg* parent);
    ~WebBrowerDlg() override;
};

}  // namespace tavrin::console
