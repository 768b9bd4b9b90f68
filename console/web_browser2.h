#pragma once
// CWebBrowser2: the embedded web view of the browser window, a Qt WebEngine view behind the
// two operations the window uses (Create, Navigate). Also the start-up rule Qt WebEngine
// needs before QApplication exists.

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>

class QAuthenticator;
class QLineEdit;
class QUrl;
class QWebEngineView;

namespace tavrin::console {

// Call in main before QApplication is constructed. Chromium refuses to run its sandbox as
// root, so only then is the sandbox turned off (QTWEBENGINE_DISABLE_SANDBOX); a normal user
// keeps it. Also shares OpenGL contexts, which WebEngine requires.
void PrepareWebEngineForUser();

// The sandbox decision on its own, for the effective user id given.
bool WebEngineSandboxNeedsDisabling(unsigned effectiveUserId);

class CWebBrowser2 {
  public:
    CWebBrowser2() = default;
    CWebBrowser2(const CWebBrowser2&) = delete;
    CWebBrowser2& operator=(const CWebBrowser2&) = delete;

    // Creates the view as a child of parent in rect, with objectName = id; shown when
    // visible. Returns false when no view could be made (then Navigate does nothing).
    bool Create(const QString& windowName, bool visible, const QRect& rect, QWidget* parent,
                int id);

    // Opens address in the view. An address without a scheme gets "http://" put in front.
    void Navigate(const QString& address);

    QWebEngineView* view() const;

    // Test seam: while set, Create fails as a view that cannot be made.
    static void SetCreateFailsForTesting(bool fails);

  private:
    QPointer<QWebEngineView> view_;
};

// The address a view opens for an address text of the window.
QUrl AddressToUrl(const QString& address);

// The operator's answer to a page's authentication request, asked the way a browser does.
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
