#include "console/browser/host_bound_interceptor.h"

#include <QWebEngineUrlRequestInfo>

#include "console/browser/host_bound_profile.h"

namespace tavrin::console {

HostBoundInterceptor::HostBoundInterceptor(const HostBoundProfile* profile) : profile_(profile) {}

void HostBoundInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // A shared or service worker outlives its page and its WebSockets pass no check here; the
    // host's pages have no use for either.
    const auto type = info.resourceType();
    if (type == QWebEngineUrlRequestInfo::ResourceTypeSharedWorker ||
        type == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker ||
        !profile_->allows(info.requestUrl()))
        info.block(true);
}

}  // namespace tavrin::console
