#include "console/browser/host_bound_profile.h"

#include <QUrl>

#include "console/browser/host_bound_proxy.h"

namespace tavrin::console {
namespace {

// The port the URL writes, else its scheme's: 443 for https, 80 for anything else.
int PortOf(const QUrl& url) {
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

}  // namespace

QString OriginOf(const QUrl& url) {
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() +
           QLatin1Char(':') + QString::number(PortOf(url));
}

// No storage name: off the record, cookies and cache in memory only.
HostBoundProfile::HostBoundProfile() : interceptor_(this) {
    setUrlRequestInterceptor(&interceptor_);
}

HostBoundProfile::~HostBoundProfile() {
    setUrlRequestInterceptor(nullptr);
    // The windows that opened these are gone: so is the way to them.
    if (HostBoundProxy* proxy = HostBoundProxy::Current())
        for (const auto& [host, port] : proxyAllowed_) proxy->Forget(host, port);
}

void HostBoundProfile::allowOrigin(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return;
    origins_.insert(OriginOf(url));
    HostBoundProxy* proxy = HostBoundProxy::Current();
    const std::pair<std::string, int> where{url.host().toLower().toStdString(), PortOf(url)};
    if (proxy != nullptr && proxyAllowed_.insert(where).second)
        proxy->Allow(where.first, where.second);
}

bool HostBoundProfile::allows(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return origins_.contains(OriginOf(url));
}

}  // namespace tavrin::console
