#pragma once
// The modal network configuration dialog (dialog 133).

#include <QDialog>

namespace tavrin::console {

class CplayerGUIDlg;

class CNetworkConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNetworkConfigDlg(CplayerGUIDlg* parent);
    ~CNetworkConfigDlg() override;
};

}  // namespace tavrin::console
