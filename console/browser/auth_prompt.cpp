#include "console/browser/auth_prompt.h"

#include <QAuthenticator>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tavrin::console {

AuthPromptDlg::AuthPromptDlg(const QUrl& url, const QString& realm, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("authPrompt"));
    setWindowTitle(QStringLiteral("需要登录"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    const QString origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                        QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString();
    QString text = QStringLiteral("%1 要求提供用户名和密码。").arg(origin.toHtmlEscaped());
    if (!realm.isEmpty()) text += QStringLiteral("<br>该站点说：“%1”").arg(realm.toHtmlEscaped());
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::RichText);
    layout->addWidget(label);
    auto* form = new QFormLayout;
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("user"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名"), user_);
    form->addRow(QStringLiteral("密码"), password_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("登录"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    user_->setFocus();
}

AuthPromptDlg::~AuthPromptDlg() {
    // The entered password does not outlive the prompt in the edit's buffer.
    password_->clear();
}

void AuthPromptDlg::Answer(const QUrl& url, QAuthenticator* authenticator, QWidget* parent) {
    AuthPromptDlg prompt(url, authenticator->realm(), parent);
    if (prompt.exec() == QDialog::Accepted) {
        authenticator->setUser(prompt.user_->text());
        authenticator->setPassword(prompt.password_->text());
    } else {
        // A null authenticator cancels the request; the view shows the host's refusal.
        *authenticator = QAuthenticator();
    }
}

}  // namespace tavrin::console
