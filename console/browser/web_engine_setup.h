#pragma once
// What the browser window's web engine needs from the process before QApplication exists.
// Kept out of the browser window's module, so main can call it without mapping the engine.

namespace tavrin::console {

// Call in main before QApplication is constructed. Chromium refuses to run its sandbox as
// root, so only then is the sandbox turned off (QTWEBENGINE_DISABLE_SANDBOX); a normal user
// keeps it. Also shares OpenGL contexts, which WebEngine requires.
void PrepareWebEngineForUser();

// The sandbox decision on its own, for the effective user id given.
bool WebEngineSandboxNeedsDisabling(unsigned effectiveUserId);

}  // namespace tavrin::console
