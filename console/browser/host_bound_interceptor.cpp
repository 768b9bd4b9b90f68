#include "console/browser/host_bound_interceptor.h"

#include <QWebEngineUrlRequestInfo>

#include "console/browser/host_bound_page.h"

namespace tavrin::console {

HostBoundInterceptor::HostBoundInterceptor(HostBoundPage* page) : page_(page) {}

void HostBoundInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!page_->allows(info.requestUrl())) info.block(true);
}

}  // namespace tavrin::console
