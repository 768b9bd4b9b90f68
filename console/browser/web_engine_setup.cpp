#include "console/browser/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>

namespace tavrin::console {

bool WebEngineSandboxNeedsDisabling(unsigned effectiveUserId) { return effectiveUserId == 0; }

std::unique_ptr<HostBoundProxy> PrepareWebEngineForUser() {
    if (WebEngineSandboxNeedsDisabling(geteuid())) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto proxy = std::make_unique<HostBoundProxy>();
    // A proxy that cannot listen leaves the engine with a port nobody serves: nothing loads.
    const int port = proxy->port() != 0 ? proxy->port() : 1;
    // WebRTC would reach STUN and TURN servers, and announce the machine by mDNS, past the
    // proxy: no UDP of its own, whatever the page asks (TURN over TCP goes through the proxy).
    // Last, so that these win over flags of the environment.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags +=
        " --force-webrtc-ip-handling-policy=disable_non_proxied_udp "
        "--proxy-server=http://127.0.0.1:" +
        QByteArray::number(port) + " --proxy-bypass-list=<-loopback>";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    return proxy;
}

}  // namespace tavrin::console
