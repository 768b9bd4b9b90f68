#include "web_browser2.h"

#include <unistd.h>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>

namespace tavrin::console {
namespace {

std::atomic<bool> g_createFails{false};

}  // namespace

bool WebEngineSandboxNeedsDisabling(unsigned effectiveUserId) { return effectiveUserId == 0; }

void PrepareWebEngineForUser() {
    if (WebEngineSandboxNeedsDisabling(geteuid())) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineView* CWebBrowser2::view() const { return view_.data(); }

void CWebBrowser2::SetCreateFailsForTesting(bool fails) { g_createFails = fails; }

bool CWebBrowser2::Create(const QString& windowName, bool visible, const QRect& rect,
                          QWidget* parent, int id) {
    if (parent == nullptr || g_createFails) return false;
    auto* view = new QWebEngineView(parent);
    view->setObjectName(QString::number(id));
    view->setWindowTitle(windowName);
    view->setGeometry(rect);
    QObject::connect(view->page(), &QWebEnginePage::authenticationRequired, view,
                     [view](const QUrl& url, QAuthenticator* authenticator) {
                         AuthPromptDlg::Answer(url, authenticator, view->window());
                     });
    view->setVisible(visible);
    view_ = view;
    return true;
}

QUrl AddressToUrl(const QString& address) {
    static const QRegularExpression hasScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (hasScheme.match(address).hasMatch()) return QUrl(address);
    return QUrl(QStringLiteral("http://") + address);
}

void CWebBrowser2::Navigate(const QString& address) {
    if (view_) view_->load(AddressToUrl(address));
}

AuthPromptDlg::AuthPromptDlg(const QUrl& url, const QString& realm, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("authPrompt"));
    setWindowTitle(QStringLiteral("需要登录"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    QString text = QStringLiteral("%1 要求提供用户名和密码。").arg(url.host().toHtmlEscaped());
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
