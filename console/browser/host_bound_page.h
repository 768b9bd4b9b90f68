#pragma once
// HostBoundPage: the browser window's page, kept on the origins (scheme, address, port) the
// window itself navigated to.

#include <QSet>
#include <QString>
#include <QWebEnginePage>

#include "console/browser/host_bound_profile.h"

class QUrl;

namespace tavrin::console {

// The view's page, in its window's profile (which stops every request elsewhere): a
// navigation (link, redirect, script, form) to any other origin is refused and reported
// through refused(). The page's console messages are dropped.
class HostBoundPage : public QWebEnginePage {
    Q_OBJECT
  public:
    // profile outlives the page.
    HostBoundPage(HostBoundProfile* profile, QObject* parent);
    ~HostBoundPage() override;

    void allowOrigin(const QUrl& url) { boundProfile()->allowOrigin(url); }
    const QSet<QString>& origins() const { return boundProfile()->origins(); }
    bool allows(const QUrl& url) const { return boundProfile()->allows(url); }

  signals:
    void refused(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

  private:
    // The page is only ever made in a HostBoundProfile.
    HostBoundProfile* boundProfile() const { return static_cast<HostBoundProfile*>(profile()); }
};

}  // namespace tavrin::console
