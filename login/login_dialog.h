#pragma once
// The modeless login dialog (dialog 140). Deletes itself when closed.
//
// 登录 or Enter (from any control) runs LoginWorker on a thread of its own: the three input
// checks, the busy state, the check "getalarmstatus" against the host, SaveCredentials and the
// console start. The worker belongs to the LoginWorkers its owner gives (the searcher's
// application object, the wall's main), which outlive every dialog, and reaches the dialog
// only through a ui::WindowLink, which the dialog closes when it goes. While a worker
// runs, another 登录/Enter starts nothing. When the dialog is closed before the host's answer
// to the check has arrived, the check ends at once and the worker drops the outcome: nothing
// is written and no console is started.

#include <QDialog>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "login/login_workers.h"
#include "protocol/http_get.h"
#include "protocol/secret.h"
#include "ui/dialog_template.h"
#include "ui/ui_thread.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavrin::login {

class IpAddressEdit;

// Control ids of dialog 140.
enum LoginControlId : int {
    IDC_LOGIN_ADDRESS_LABEL = 1033,
    IDC_LOGIN_USER_LABEL = 1034,
    IDC_LOGIN_PASSWORD_LABEL = 1035,
    IDC_LOGIN_OK = 1028,
    IDC_LOGIN_MAINTENANCE = 1027,
    IDC_LOGIN_ADDRESS = 1038,
    IDC_LOGIN_USER = 1041,
    IDC_LOGIN_PASSWORD = 1036,
    IDC_LOGIN_REMEMBER = 1039,
};

class LoginDlg : public QDialog {
    Q_OBJECT
  public:
    // hostAddress: the text the dialog is opened with (a list row's address, or empty);
    // databasePath: the credential store; workers: runs the logins, and must outlive the
    // dialog (its owner stops and joins them before libcurl's clean-up).
    LoginDlg(std::string hostAddress, std::string databasePath, LoginWorkers& workers,
             QWidget* owner);
    ~LoginDlg() override;

    static const ui::DialogTemplate& Template();

    const std::string& hostAddress() const { return hostAddress_; }
    IpAddressEdit* addressField() const { return address_; }
    // True from 登录/Enter until its worker has finished.
    bool loginRunning() const { return loginRunning_; }
    // The port of the host's HTTP interface for the check (80 but in tests).
    void setHttpPort(int port) { httpPort_ = port; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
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

    // Worker thread: dialog is touched only in calls made through link. stop: the program
    // ends; gone: the dialog went. Either ends the check under way at once.
    static void LoginWorker(std::stop_token stop, std::stop_token gone,
                            std::shared_ptr<ui::WindowLink> link, LoginDlg* dialog,
                            const std::string& databasePath, const std::string& hostAddress,
                            std::vector<std::string> userNames, std::vector<Secret> passwords,
                            int httpPort);

    std::string hostAddress_;
    std::vector<Secret> knownPasswords_;
    std::vector<std::string> knownUserNames_;
    std::string databasePath_;
    LoginWorkers& workers_;

    IpAddressEdit* address_ = nullptr;
    QComboBox* userNames_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    bool loginRunning_ = false;
    bool centred_ = false;
    int httpPort_ = kHttpPort;
    std::shared_ptr<ui::WindowLink> link_ = std::make_shared<ui::WindowLink>();
    std::stop_source gone_;  // asked to stop when the dialog goes
};

}  // namespace tavrin::login
