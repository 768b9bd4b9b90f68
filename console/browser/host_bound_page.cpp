#include "console/browser/host_bound_page.h"

#include <QUrl>

namespace tavrin::console {

HostBoundPage::HostBoundPage(HostBoundProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

HostBoundPage::~HostBoundPage() = default;

bool HostBoundPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // A frame's empty document is no navigation away.
    if (!isMainFrame && url.scheme() == QLatin1String("about")) return true;
    if (allows(url)) return true;
    emit refused(url);
    return false;
}

void HostBoundPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                             const QString&) {
    // The engine's own handler prints the host's text as it is on the program's standard
    // error: a page could write terminal escape sequences there.
}

}  // namespace tavrin::console
