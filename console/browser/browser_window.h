#pragma once
// Opens one more modeless browser window (dialog 135) on state().browserPage. The window
// deletes itself when closed; the console keeps no reference to it.
//
// Two builds of this call: the library links the window directly; TavrinPlayer loads it from
// a module on first use, so the web engine is not mapped into a console that never opens it.

namespace tavrin::console {

class CplayerGUIDlg;

void OpenBrowserWindow(CplayerGUIDlg* parent);

}  // namespace tavrin::console
