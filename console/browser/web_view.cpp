#include "console/browser/web_view.h"

#include <QAuthenticator>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <atomic>

#include "console/browser/auth_prompt.h"

namespace tavrin::console {
namespace {

std::atomic<bool> g_createFails{false};

}  // namespace

QWebEngineView* CWebBrowser2::view() const { return view_.data(); }

HostBoundPage* CWebBrowser2::page() const { return page_.data(); }

void CWebBrowser2::SetCreateFailsForTesting(bool fails) { g_createFails = fails; }

CWebBrowser2::~CWebBrowser2() {
    // A page going away may still ask for a login: no prompt in a window being destroyed.
    if (page_) page_->disconnect();
    delete view_.data();
}

bool CWebBrowser2::Create(const QString& windowName, bool visible, const QRect& rect,
                          QWidget* parent, int id, const CWebBrowser2* opener) {
    if (parent == nullptr || g_createFails) return false;
    // The last window of a profile lets it go from the event loop, not from the window's
    // destructor: deleting an off-the-record profile runs the engine's pending work, and one
    // such task (another window's login prompt) would run inside that destructor.
    profile_ = opener != nullptr && opener->profile_
                   ? opener->profile_
                   : std::shared_ptr<HostBoundProfile>(
                         new HostBoundProfile, [](HostBoundProfile* p) { p->deleteLater(); });
    auto* view = new QWebEngineView(parent);
    auto* page = new HostBoundPage(profile_.get(), view);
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
    // The console's own proxy asks the engine to prove it is this console's; the password goes
    // nowhere else (the engine keeps it for the profile's later connections).
    QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, view,
                     [](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                         const HostBoundProxy* proxy = HostBoundProxy::Current();
                         if (proxy == nullptr || proxyHost != QLatin1String("127.0.0.1")) {
                             *authenticator = QAuthenticator();
                             return;
                         }
                         authenticator->setUser(QString::fromStdString(proxy->user()));
                         const std::string_view secret = proxy->password().Reveal();
                         QString password = QString::fromUtf8(
                             secret.data(), static_cast<qsizetype>(secret.size()));
                         authenticator->setPassword(password);
                         password.fill(QLatin1Char('\0'));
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

}  // namespace tavrin::console
