#pragma once
// HostBoundPage: the browser window's page, kept on the origins (scheme, address, port) the
// window itself navigated to.

#include <QSet>
#include <QString>
#include <QWebEnginePage>

#include "console/browser/host_bound_interceptor.h"

class QUrl;

namespace tavrin::console {

// "http://192.168.1.10:8080" for any address of that origin; the port always written.
QString OriginOf(const QUrl& url);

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

}  // namespace tavrin::console
