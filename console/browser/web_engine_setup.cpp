#include "console/browser/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>

namespace tavrin::console {

bool WebEngineSandboxNeedsDisabling(unsigned effectiveUserId) { return effectiveUserId == 0; }

void PrepareWebEngineForUser() {
    if (WebEngineSandboxNeedsDisabling(geteuid())) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace tavrin::console
