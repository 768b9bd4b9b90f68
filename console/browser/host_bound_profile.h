#pragma once
// HostBoundProfile: the browser window's web engine profile, off the record (nothing kept on
// disk), with the request check on the profile itself, so that it sees every request of the
// pages it serves: the pages', their frames' and workers' (dedicated and shared), keepalive
// requests and beacons, each hop of a redirect.

#include <QSet>
#include <QString>
#include <QWebEngineProfile>
#include <set>
#include <string>
#include <utility>

#include "console/browser/host_bound_interceptor.h"

class QUrl;

namespace tavrin::console {

// "http://192.168.1.10:8080" for any address of that origin; the port always written.
QString OriginOf(const QUrl& url);

// One per browser window and the pop-ups it opens; they share the origins it allows. The
// proxy lets the engine reach them while the profile exists.
class HostBoundProfile : public QWebEngineProfile {
  public:
    HostBoundProfile();
    ~HostBoundProfile() override;

    void allowOrigin(const QUrl& url);
    const QSet<QString>& origins() const { return origins_; }
    // Only http and https, on an origin allowed.
    bool allows(const QUrl& url) const;

  private:
    QSet<QString> origins_;
    std::set<std::pair<std::string, int>> proxyAllowed_;  // what this profile gave the proxy
    HostBoundInterceptor interceptor_;
};

}  // namespace tavrin::console
