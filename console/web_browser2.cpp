#include "web_browser2.h"

#include <QAuthenticator>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>
#include <atomic>

namespace tavrin::console {
namespace {

std::atomic<bool> g_createFails{false};

}  // namespace

QString OriginOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(defaultPort));
}

HostBoundInterceptor::HostBoundInterceptor(HostBoundPage* page) : page_(page) {}

void HostBoundInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!page_->allows(info.requestUrl())) info.block(true);
}

HostBoundPage::HostBoundPage(QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent), interceptor_(this) {
    setUrlRequestInterceptor(&interceptor_);
}

HostBoundPage::~HostBoundPage() { setUrlRequestInterceptor(nullptr); }

void HostBoundPage::allowOrigin(const QUrl& url) {
    if (url.isValid() && !url.host().isEmpty()) origins_.insert(OriginOf(url));
}

void HostBoundPage::allowOrigins(const QSet<QString>& origins) { origins_ += origins; }

bool HostBoundPage::allows(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return origins_.contains(OriginOf(url));
}

bool HostBoundPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // A frame's empty document is no navigation away.
    if (!isMainFrame && url.scheme() == QLatin1String("about")) return true;
    if (allows(url)) return true;
    emit refused(url);
    return false;
}

QWebEngineView* CWebBrowser2::view() const { return view_.data(); }

HostBoundPage* CWebBrowser2::page() const { return page_.data(); }

void CWebBrowser2::SetCreateFailsForTesting(bool fails) { g_createFails = fails; }

bool CWebBrowser2::Create(const QString& windowName, bool visible, const QRect& rect,
                          QWidget* parent, int id) {
    if (parent == nullptr || g_createFails) return false;
    auto* view = new QWebEngineView(parent);
    auto* page = new HostBoundPage(view);
    view->setPage(page);
    view->setObjectName(QString::number(id));
    view->setWindowTitle(windowName);
    view->setGeometry(rect);
    // The settings 配置IE makes; without them the engine's own defaults stay.
    policy_ = ReadBrowserPolicy();
    QWebEngineSettings* settings = page->settings();
    if (policy_.scripts)
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled,
                               *policy_.scripts == ZoneAction::Allow);
    if (policy_.plugins)
        settings->setAttribute(QWebEngineSettings::PluginsEnabled,
                               *policy_.plugins == ZoneAction::Allow);
    QObject::connect(page, &QWebEnginePage::authenticationRequired, view,
                     [view](const QUrl& url, QAuthenticator* authenticator) {
                         AuthPromptDlg::Answer(url, authenticator, view->window());
                     });
    view->setVisible(visible);
    view_ = view;
    page_ = page;
    return true;
}

QUrl AddressToUrl(const QString& address) {
    static const QRegularExpression hasScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (hasScheme.match(address).hasMatch()) return QUrl(address);
    return QUrl(QStringLiteral("http://") + address);
}

void CWebBrowser2::Navigate(const QString& address) {
    if (!view_ || !page_) return;
    const QUrl url = AddressToUrl(address);
    page_->allowOrigin(url);
    view_->load(url);
}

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
