#include "console/browser/host_bound_profile.h"

#include <QUrl>

#include "console/browser/host_bound_proxy.h"

namespace tavrin::console {

QString OriginOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(defaultPort));
}

// No storage name: off the record, cookies and cache in memory only.
HostBoundProfile::HostBoundProfile() : interceptor_(this) {
    setUrlRequestInterceptor(&interceptor_);
}

HostBoundProfile::~HostBoundProfile() { setUrlRequestInterceptor(nullptr); }

void HostBoundProfile::allowOrigin(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return;
    origins_.insert(OriginOf(url));
    if (HostBoundProxy* proxy = HostBoundProxy::Current())
        proxy->Allow(url.host().toLower().toStdString(),
                     url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
}

void HostBoundProfile::allowOrigins(const QSet<QString>& origins) { origins_ += origins; }

bool HostBoundProfile::allows(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return origins_.contains(OriginOf(url));
}

}  // namespace tavrin::console
