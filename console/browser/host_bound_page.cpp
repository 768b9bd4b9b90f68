#include "console/browser/host_bound_page.h"

#include <QUrl>
#include <QWebEngineProfile>

namespace tavrin::console {

QString OriginOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(defaultPort));
}

HostBoundPage::HostBoundPage(QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent), interceptor_(this) {
    setUrlRequestInterceptor(&interceptor_);
}

HostBoundPage::~HostBoundPage() { setUrlRequestInterceptor(nullptr); }

void HostBoundPage::allowOrigin(const QUrl& url) {
    if (url.isValid() && !url.host().isEmpty()) origins_.insert(OriginOf(url));
}

void HostBoundPage::allowOrigins(const QSet<QString>& origins) { origins_ += origins; }

bool HostBoundPage::allows(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return origins_.contains(OriginOf(url));
}

bool HostBoundPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // A frame's empty document is no navigation away.
    if (!isMainFrame && url.scheme() == QLatin1String("about")) return true;
    if (allows(url)) return true;
    emit refused(url);
    return false;
}

}  // namespace tavrin::console
