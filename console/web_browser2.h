#pragma once
// CWebBrowser2: the embedded web view of the browser window, a Qt WebEngine view behind the
// two operations the window uses (Create, Navigate). The view stays on the host: it goes only
// to the origins (scheme, address, port) the window itself navigated to, and loads nothing
// from anywhere else. Also the start-up rule Qt WebEngine needs before QApplication exists.

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

#include "browser_policy.h"
#include "web_engine_setup.h"

class QAuthenticator;
class QLineEdit;
class QUrl;
class QWebEngineView;

namespace tavrin::console {

// "http://192.168.1.10:8080" for any address of that origin; the port always written.
QString OriginOf(const QUrl& url);

class HostBoundPage;

// Stops every request of the page's view that leaves the page's origins (images, scripts,
// frames), before it is sent.
class HostBoundInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    explicit HostBoundInterceptor(HostBoundPage* page);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    HostBoundPage* page_;
};

// The view's page: a navigation (link, redirect, script, form) to any other origin is
// refused and reported through refused().
class HostBoundPage : public QWebEnginePage {
    Q_OBJECT
  public:
    explicit HostBoundPage(QObject* parent);
    ~HostBoundPage() override;

    void allowOrigin(const QUrl& url);
    void allowOrigins(const QSet<QString>& origins);
    const QSet<QString>& origins() const { return origins_; }
    bool allows(const QUrl& url) const;

  signals:
    void refused(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    QSet<QString> origins_;
    HostBoundInterceptor interceptor_;
};

class CWebBrowser2 {
  public:
    CWebBrowser2() = default;
    CWebBrowser2(const CWebBrowser2&) = delete;
    CWebBrowser2& operator=(const CWebBrowser2&) = delete;

    // Creates the view as a child of parent in rect, with objectName = id; shown when
    // visible. Its scripts and plug-ins follow the current user's browser policy, read now.
    // Returns false when no view could be made (then Navigate does nothing).
    bool Create(const QString& windowName, bool visible, const QRect& rect, QWidget* parent,
                int id);

    // Opens address in the view and lets its pages use that origin. An address without a
    // scheme gets "http://" put in front.
    void Navigate(const QString& address);

    QWebEngineView* view() const;
    HostBoundPage* page() const;  // nullptr without a view
    const BrowserPolicy& policy() const { return policy_; }

    // Test seam: while set, Create fails as a view that cannot be made.
    static void SetCreateFailsForTesting(bool fails);

  private:
    QPointer<QWebEngineView> view_;
    QPointer<HostBoundPage> page_;
    BrowserPolicy policy_;
};

// The address a view opens for an address text of the window.
QUrl AddressToUrl(const QString& address);

// The operator's answer to a page's authentication request, asked the way a browser does:
// the prompt names the whole origin that asks and its realm.
// The texts entered go only into the request's authenticator; nothing is kept or logged.
class AuthPromptDlg : public QDialog {
    Q_OBJECT
  public:
    AuthPromptDlg(const QUrl& url, const QString& realm, QWidget* parent);
    ~AuthPromptDlg() override;

    QLineEdit* userEdit() const { return user_; }
    QLineEdit* passwordEdit() const { return password_; }

    // Runs the prompt for one request and fills (or cancels) the authenticator.
    static void Answer(const QUrl& url, QAuthenticator* authenticator, QWidget* parent);

  private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace tavrin::console
