#pragma once
// The modal network configuration dialog (dialog 133): reads the host's network settings,
// and on 应用 sends new ones from a worker thread, moves the console to the new address and
// checks that the host answers there.

#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/network_values.h"
#include "ui/dialog_template.h"
#include "ui/ui_thread.h"

namespace tavrin::console {

class CplayerGUIDlg;

// Control ids of dialog 133.
enum NetworkControlId : int {
    IDC_NET_TITLE_LABEL = 1033,
    IDC_NET_IP_LABEL = 1034,
    IDC_NET_GW_LABEL = 1041,
    IDC_NET_PORT_LABEL = 1047,
    IDC_NET_MASK_LABEL = 1049,
    IDC_NET_DNS_LABEL = 1053,
    IDC_NET_STATUS = 1017,
    IDC_NET_TITLE = 1040,
    IDC_NET_IP1 = 1036,
    IDC_NET_IP2 = 1037,
    IDC_NET_IP3 = 1038,
    IDC_NET_IP4 = 1039,
    IDC_NET_MASK1 = 1048,
    IDC_NET_MASK2 = 1050,
    IDC_NET_MASK3 = 1051,
    IDC_NET_MASK4 = 1052,
    IDC_NET_GW1 = 1042,
    IDC_NET_GW2 = 1043,
    IDC_NET_GW3 = 1044,
    IDC_NET_GW4 = 1045,
    IDC_NET_DNS1 = 1054,
    IDC_NET_DNS2 = 1055,
    IDC_NET_DNS3 = 1056,
    IDC_NET_DNS4 = 1057,
    IDC_NET_PORT = 1046,
    IDC_NET_APPLY = 1027,
    IDC_NET_EXIT = 1028,
};

// The 17 numeric edits in the order they are checked and sent.
inline constexpr std::array<int, 17> kNetworkNumericFields = {
    IDC_NET_IP1,   IDC_NET_IP2,   IDC_NET_IP3,  IDC_NET_IP4,  IDC_NET_MASK1, IDC_NET_MASK2,
    IDC_NET_MASK3, IDC_NET_MASK4, IDC_NET_GW1,  IDC_NET_GW2,  IDC_NET_GW3,   IDC_NET_GW4,
    IDC_NET_DNS1,  IDC_NET_DNS2,  IDC_NET_DNS3, IDC_NET_DNS4, IDC_NET_PORT};

ui::DialogTemplate NetworkDialogTemplate();  // dialog 133

class CNetworkConfigDlg : public QDialog {
    Q_OBJECT
  public:
    // Fills the edits from the console's host address and the host's values (UI thread;
    // blocks for the five queries).
    explicit CNetworkConfigDlg(CplayerGUIDlg* parent);
    // Normally no apply runs by now (the dialog refuses to close during one). If it is
    // destroyed anyway, the worker's window calls end at once and it is joined: an apply not
    // yet sent is dropped, one sent is completed on the console's side.
    ~CNetworkConfigDlg() override;

    // True from a press of 应用 until its worker has ended.
    bool applying() const { return applying_; }

  public slots:
    // Escape, and Enter outside a button (the dialog's OK); nothing while an apply runs.
    void reject() override;
    void accept() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    enum class Outcome { Stopped, Unconfirmed, Confirmed };
    // What an apply works from, read from the edits on the UI thread before it starts.
    struct ApplyInput {
        std::array<QString, 17> numbers;  // in kNetworkNumericFields order
        std::string title;                // in the hosts' code page
    };

    void fill();
    void onApply();
    void finishApply(Outcome outcome);
    // Worker thread; reaches the window only through link_.
    Outcome runApply(CplayerGUIDlg* owner, const ApplyInput& input);

    // The title as the host sent it and as it was shown: an unedited title goes back as
    // these bytes, also when they are not valid in the hosts' code page (UI thread).
    std::string titleRead_;
    QString titleShown_;
    QPointer<CplayerGUIDlg> owner_;
    std::shared_ptr<ui::WindowLink> link_ = std::make_shared<ui::WindowLink>();
    std::jthread worker_;
    bool applying_ = false;              // UI thread
    bool previewRestartMissed_ = false;  // the worker's, read after it is joined
};

}  // namespace tavrin::console
