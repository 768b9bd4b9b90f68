#pragma once
// What the browser window's web engine needs from the process before QApplication exists.
// Kept out of the browser window's module, so main can call it without mapping the engine.

#include <memory>

#include "console/browser/host_bound_proxy.h"

namespace tavrin::console {

// Call in main before QApplication is constructed, and keep what it returns until the
// application is gone. Chromium refuses to run its sandbox as root, so only then is the
// sandbox turned off (QTWEBENGINE_DISABLE_SANDBOX); a normal user keeps it. Also shares
// OpenGL contexts, which WebEngine requires. Every connection of the engine goes through the
// returned proxy (loopback addresses too); WebRTC gets no UDP of its own.
[[nodiscard]] std::unique_ptr<HostBoundProxy> PrepareWebEngineForUser();

// The sandbox decision on its own, for the effective user id given.
bool WebEngineSandboxNeedsDisabling(unsigned effectiveUserId);

}  // namespace tavrin::console
