#include "login/login_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>
#include <stop_token>

#include "credentials/credential_store.h"
#include "login/console_launch.h"
#include "login/ip_address_edit.h"
#include "login/login_workers.h"
#include "protocol/host_vocabulary.h"
#include "protocol/request_forms.h"
#include "ui/ansi_text.h"
#include "ui/message_box.h"

namespace tavrin::login {

using ui::BoxButtons;
using ui::BoxIcon;
using ui::ControlKind;
using ui::FromAnsi;
using ui::ToAnsi;

struct LoginDlg::LoginInput {
    std::string userName;
    Secret password;
    std::string address;  // text of the address field
    bool remember = false;
};

const ui::DialogTemplate& LoginDlg::Template() {
    static const ui::DialogTemplate tpl{
        140,
        QStringLiteral("登录"),
        235,
        182,
        QStringLiteral("MS Shell Dlg"),
        8,
        {
            {IDC_LOGIN_ADDRESS_LABEL, ControlKind::StaticText, QStringLiteral("IP地址"), 43, 39, 24,
             8},
            {IDC_LOGIN_USER_LABEL, ControlKind::StaticText, QStringLiteral("用户名"), 43, 63, 25,
             8},
            {IDC_LOGIN_PASSWORD_LABEL, ControlKind::StaticText, QStringLiteral("密码"), 43, 88, 17,
             8},
            {IDC_LOGIN_ADDRESS, ControlKind::Custom, {}, 98, 36, 98, 14},
            {IDC_LOGIN_OK, ControlKind::PushButton, QStringLiteral("登录"), 38, 136, 158, 23},
            {IDC_LOGIN_REMEMBER, ControlKind::CheckBox, QStringLiteral("记住密码"), 41, 110, 48,
             10},
            {IDC_LOGIN_USER, ControlKind::ComboBoxEdit, {}, 98, 61, 98, 52},
            {IDC_LOGIN_PASSWORD, ControlKind::PasswordEdit, {}, 98, 84, 98, 14},
            {IDC_LOGIN_MAINTENANCE, ControlKind::PushButton, QStringLiteral("维护模式"), 146, 107,
             50, 14},
        },
    };
    return tpl;
}

LoginDlg::LoginDlg(std::string hostAddress, std::string databasePath, LoginWorkers& workers,
                   QWidget* owner)
    : QDialog(owner),
      hostAddress_(std::move(hostAddress)),
      databasePath_(std::move(databasePath)),
      workers_(workers) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    build();
    onInitDialog();
}

LoginDlg::~LoginDlg() {
    // The worker's calls into the dialog end here; the worker itself may run on.
    link_->Close();
    gone_.request_stop();
    // Hiding the window on the way down moves the focus, and the combo box would report a
    // selection to a dialog that is half gone.
    userNames_->disconnect(this);
    userNames_->lineEdit()->disconnect(this);
}

void LoginDlg::build() {
    ui::BuildDialog(this, Template());
    // The address field takes the place the template keeps for it; the placeholder stays
    // where it is in the tab order.
    QWidget* slot = ui::FindControl(this, IDC_LOGIN_ADDRESS);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    address_ = new IpAddressEdit(slot);
    layout->addWidget(address_);
    slot->setFocusProxy(address_);

    userNames_ = ui::Control<QComboBox>(this, IDC_LOGIN_USER);
    password_ = ui::Control<QLineEdit>(this, IDC_LOGIN_PASSWORD);
    remember_ = ui::Control<QCheckBox>(this, IDC_LOGIN_REMEMBER);
    loginButton_ = ui::Control<QPushButton>(this, IDC_LOGIN_OK);
    userNames_->setInsertPolicy(QComboBox::NoInsert);
    // No completion of typed names (the field shows what was typed), and names compared
    // with their letter case when the field is left (the combo box then picks the entry).
    auto* completer = new QCompleter(new QStringListModel(userNames_), userNames_);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    userNames_->setCompleter(completer);
    userNames_->setDuplicatesEnabled(true);
    userNames_->setMaxVisibleItems(6);
    password_->setEchoMode(QLineEdit::Password);

    ui::OnClicked(this, IDC_LOGIN_OK, &LoginDlg::startLogin);
    ui::OnClicked(this, IDC_LOGIN_MAINTENANCE, &LoginDlg::maintenanceStart);
    connect(userNames_, &QComboBox::activated, this, &LoginDlg::onSelectionChange);
    connect(userNames_->lineEdit(), &QLineEdit::textEdited, this, &LoginDlg::onEditChange);

    // Enter from whichever control has the focus starts the login.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void LoginDlg::onInitDialog() {
    address_->setText(QString::fromStdString(hostAddress_));
    credentials::LoadCredentials(databasePath_, hostAddress_, knownUserNames_, knownPasswords_);
    knownPasswords_.resize(knownUserNames_.size());
    for (const std::string& name : knownUserNames_) userNames_->addItem(FromAnsi(name));
    userNames_->setCurrentIndex(-1);
    userNames_->setEditText(QString());
    if (userNames_->count() > 0) {
        const int last = userNames_->count() - 1;
        userNames_->setCurrentIndex(last);
        const Secret& stored = knownPasswords_[static_cast<std::size_t>(last)];
        password_->setText(FromAnsi(stored.Reveal()));
        remember_->setChecked(!stored.empty());
    }
}

void LoginDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centred_) return;
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    address_->setFieldFocus(0);
}

bool LoginDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            startLogin();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDlg::onSelectionChange(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= knownPasswords_.size()) return;
    const Secret& stored = knownPasswords_[static_cast<std::size_t>(index)];
    remember_->setChecked(!stored.empty());
    password_->setText(FromAnsi(stored.Reveal()));
}

void LoginDlg::onEditChange(const QString& text) {
    remember_->setChecked(false);
    password_->clear();
    const std::string typed = ToAnsi(text);
    const auto it = std::find(knownUserNames_.begin(), knownUserNames_.end(), typed);
    if (it == knownUserNames_.end()) return;
    const Secret& stored = knownPasswords_[static_cast<std::size_t>(it - knownUserNames_.begin())];
    password_->setText(FromAnsi(stored.Reveal()));
    remember_->setChecked(!stored.empty());
}

int LoginDlg::firstInvalidAddressField() const {
    // A blank field, or 0 in the first field, cannot be a host; 0 elsewhere is an ordinary
    // address (192.168.0.5).
    for (int i = 0; i < 4; ++i) {
        if (address_->isBlank(i)) return i;
        if (i == 0 && address_->fields()[0] == 0) return 0;
    }
    return -1;
}

void LoginDlg::setBusy(bool busy) {
    loginButton_->setText(busy ? QStringLiteral("登录中...") : QStringLiteral("登录"));
    for (int id : {IDC_LOGIN_OK, IDC_LOGIN_ADDRESS, IDC_LOGIN_USER, IDC_LOGIN_PASSWORD,
                   IDC_LOGIN_MAINTENANCE, IDC_LOGIN_REMEMBER})
        ui::EnableControl(this, id, !busy);
}

bool LoginDlg::checkAndEnterBusy(LoginInput& input) {
    const QString user = userNames_->currentText();
    if (user.isEmpty()) {
        ui::ShowMessage(this, QStringLiteral("用户名为空"), BoxButtons::Ok);
        userNames_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const QString password = password_->text();
    if (password.isEmpty()) {
        ui::ShowMessage(this, QStringLiteral("密码为空"), BoxButtons::Ok);
        password_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (const int field = firstInvalidAddressField(); field >= 0) {
        ui::ShowMessage(this, QStringLiteral("无效ip地址"), BoxButtons::Ok);
        address_->setFieldFocus(field);
        return false;
    }
    setBusy(true);
    input.userName = ToAnsi(user);
    input.password = ToAnsi(password);
    input.address = ToAnsi(address_->text());
    input.remember = remember_->isChecked();
    return true;
}

void LoginDlg::startLogin() {
    if (loginRunning_) return;
    loginRunning_ = true;
    // The worker gets copies of everything it needs besides the window, so it never reads
    // the dialog's memory from its thread.
    workers_.Start([link = link_, dialog = this, databasePath = databasePath_,
                    hostAddress = hostAddress_, userNames = knownUserNames_,
                    passwords = knownPasswords_, port = httpPort_,
                    gone = gone_.get_token()](std::stop_token stop) mutable {
        LoginWorker(stop, gone, std::move(link), dialog, databasePath, hostAddress,
                    std::move(userNames), std::move(passwords), port);
    });
}

// Worker thread.
void LoginDlg::LoginWorker(std::stop_token stop, std::stop_token gone,
                           std::shared_ptr<ui::WindowLink> link, LoginDlg* d,
                           const std::string& databasePath, const std::string& hostAddress,
                           std::vector<std::string> userNames, std::vector<Secret> passwords,
                           int httpPort) {
    LoginInput input;
    bool valid = false;
    auto finish = [&] { link->RunAndWait([d] { d->loginRunning_ = false; }); };
    if (!link->RunAndWait([&] { valid = d->checkAndEnterBusy(input); }) || !valid) return finish();

    DeviceCredentials credentials{input.userName, input.password, input.address};
    std::string tail;
    std::stop_source ask;  // the check's own stop, asked by either of the two
    const std::stop_callback programEnds(stop, [&ask] { ask.request_stop(); });
    const std::stop_callback dialogGoes(gone, [&ask] { ask.request_stop(); });
    const int checked =
        SetParamWithReply(credentials, host::kAlarmStatus, tail, httpPort, ask.get_token());
    credentials.password.Wipe();
    if (checked != 0) {
        const QString text =
            checked < 0 ? QStringLiteral("链接服务器失败") : QStringLiteral("密码或者用户名错误");
        link->RunAndWait([&] {
            d->setBusy(false);
            ui::ShowMessage(d, text, BoxButtons::Ok, BoxIcon::Error);
        });
        return finish();
    }
    // The operator closed the dialog while the host was asked, or the program is ending:
    // the login is abandoned.
    if (link->Closed() || stop.stop_requested()) return finish();

    // Remembered under the address that was checked. When the operator edited the address,
    // the lists the dialog opened with belong to another host: that host's lists are read.
    if (input.address != hostAddress) {
        tavrin::credentials::LoadCredentials(databasePath, input.address, userNames, passwords);
    }
    tavrin::credentials::SaveCredentials(databasePath, input.address, input.userName,
                                         input.password, input.remember, userNames, passwords);
    if (!link->RunAndWait([d] { d->loginButton_->setEnabled(true); }) || stop.stop_requested())
        return finish();

    if (StartConsoleLogin(input.address, input.userName, input.password)) {
        link->RunAndWait([d] { ui::Post(d, [d] { d->close(); }); });
    } else {
        link->RunAndWait([d] {
            d->setBusy(false);
            ui::ShowMessage(d, QStringLiteral("启动失败"), BoxButtons::Ok, BoxIcon::Error);
        });
    }
    finish();
}

void LoginDlg::maintenanceStart() {
    if (const int field = firstInvalidAddressField(); field >= 0) {
        ui::ShowMessage(this, QStringLiteral("无效ip地址"), BoxButtons::Ok);
        address_->setFieldFocus(field);
        return;
    }
    if (StartConsoleMaintenance(ToAnsi(address_->text())))
        ui::Post(this, [this] { close(); });
    else
        ui::ShowMessage(this, QStringLiteral("启动失败"), BoxButtons::Ok, BoxIcon::Error);
}

}  // namespace tavrin::login
