#pragma once
// CWebBrowser2: the embedded web view of the browser window, a Qt WebEngine view behind the
// two operations the window uses (Create, Navigate). The view stays on the host: it goes only
// to the origins (scheme, address, port) the window itself navigated to, and loads nothing
// from anywhere else. Also the start-up rule Qt WebEngine needs before QApplication exists.

#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

#include "console/browser/browser_policy.h"
#include "console/browser/host_bound_page.h"
#include "console/browser/web_engine_setup.h"

class QUrl;
class QWebEngineView;
class QWidget;

namespace tavrin::console {

class CWebBrowser2 {
  public:
    CWebBrowser2() = default;
    // The view goes before its profile.
    ~CWebBrowser2();
    CWebBrowser2(const CWebBrowser2&) = delete;
    CWebBrowser2& operator=(const CWebBrowser2&) = delete;

    // Creates the view as a child of parent in rect, with objectName = id; shown when
    // visible. Its scripts and plug-ins follow the current user's browser policy, read now.
    // Its page is in a profile of its own, or in opener's (a pop-up: the same origins).
    // Returns false when no view could be made (then Navigate does nothing).
    bool Create(const QString& windowName, bool visible, const QRect& rect, QWidget* parent, int id,
                const CWebBrowser2* opener = nullptr);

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
    std::shared_ptr<HostBoundProfile> profile_;
    BrowserPolicy policy_;
};

// The address a view opens for an address text of the window.
QUrl AddressToUrl(const QString& address);

}  // namespace tavrin::console
