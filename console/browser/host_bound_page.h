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

    void allowOrigin(const QUrl& url) { profile_->allowOrigin(url); }
    void allowOrigins(const QSet<QString>& origins) { profile_->allowOrigins(origins); }
    const QSet<QString>& origins() const { return profile_->origins(); }
    bool allows(const QUrl& url) const { return profile_->allows(url); }

  signals:
    void refused(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

  private:
    HostBoundProfile* profile_;
};

}  // namespace tavrin::console
