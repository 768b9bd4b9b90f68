#pragma once
// The modeless login dialog (dialog 140). Deletes itself when closed.
//
// 登录 or Enter (from any control) runs LoginWorker on a thread of its own: the three input
// checks, the busy state, the check "getalarmstatus" against the host, SaveCredentials and the
// console start. Every window change of the worker runs on the UI thread with the dialog as
// context. While a worker runs, another 登录/Enter starts nothing. When the dialog is closed
// before the host's answer to the check has arrived, the worker drops the outcome: nothing is
// written and no console is started.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "dialog_template.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavrin::searcher {

class CGuiCtrlPointDlg;
class IpAddressEdit;

enum LoginControl {
    kLoginButton = 1028,
    kMaintenanceButton = 1027,
    kAddressField = 1038,
    kUserNameCombo = 1041,
    kPasswordEdit = 1036,
    kRememberCheck = 1039,
};

class LoginDlg : public QDialog {
    Q_OBJECT
  public:
    // hostAddress: the text the dialog is opened with (a list row's address, or empty). The
    // credential store is the owner's databasePath().
    LoginDlg(std::string hostAddress, CGuiCtrlPointDlg* owner);
    // The same with the store given directly.
    LoginDlg(std::string hostAddress, std::string databasePath, QWidget* owner);
    ~LoginDlg() override;

    static const ui::DialogTemplate& Template();

    const std::string& hostAddress() const { return hostAddress_; }
    const std::vector<std::string>& knownUserNames() const { return knownUserNames_; }
    const std::vector<std::string>& knownPasswords() const { return knownPasswords_; }
    IpAddressEdit* addressField() const { return address_; }
    // True from 登录/Enter until its worker has finished.
    bool loginRunning() const { return loginRunning_; }
    // Login workers of all dialogs that have not ended yet (they may outlive their dialog).
    static int RunningWorkers();
    // Waits until every login worker has ended, at most limitMs; true when none runs. For the
    // program's end, before curl_global_cleanup (a worker ends within the HTTP time-outs).
    static bool WaitForWorkers(int limitMs);

  signals:
    // A worker has finished (UI thread), whatever its outcome.
    void loginFinished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct WorkerLink;
    struct LoginInput;

    void build();
    void onInitDialog();
    void startLogin();
    void maintenanceStart();
    void onSelectionChange(int index);
    void onEditChange(const QString& text);
    // -1 when all four address fields are non-zero, else the first field to refuse.
    int firstInvalidAddressField() const;
    // UI thread: the three checks (message and focus on the first failure); on success the
    // busy state is entered and the inputs are returned.
    bool checkAndEnterBusy(LoginInput& input);
    void setBusy(bool busy);

    static void LoginWorker(std::shared_ptr<WorkerLink> link, std::string databasePath,
                            std::string hostAddress, std::vector<std::string> userNames,
                            std::vector<std::string> passwords);

    std::string hostAddress_;
    std::vector<std::string> knownPasswords_;
    std::vector<std::string> knownUserNames_;
    std::string databasePath_;

    IpAddressEdit* address_ = nullptr;
    QComboBox* userNames_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    bool loginRunning_ = false;
    bool centred_ = false;
    std::shared_ptr<WorkerLink> link_;
};

}  // namespace tavrin::searcher
