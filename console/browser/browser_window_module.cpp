/*
 * Opens the browser window through a shared library found at run time in one of two directories
 * relative to the program.
 */
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "console/browser/browser_window.h"

namespace tavrin::console {
namespace {

using OpenFn = void (*)(CplayerGUIDlg*);

// Beside the program in the build tree (<bin>/../lib/tavrin) or installed
// (<bin>/<relative libdir>/tavrin).
OpenFn LoadModule() {
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const char* relative : {"../lib/tavrin", TAVRIN_BROWSER_MODULE_DIR_FROM_BIN}) {
        QLibrary module(bin.filePath(QString::fromUtf8(relative) +
                                     QStringLiteral("/libtavrin_console_browser.so")));
        if (!module.load()) continue;
        // QLibrary's destructor does not unload the library, so the pointer stays valid after
        // module is gone.
        if (auto open = reinterpret_cast<OpenFn>(module.resolve("TavrinOpenBrowserWindow")))
            return open;
    }
    qWarning("TavrinPlayer: the browser window module is missing");
    return nullptr;
}

}  // namespace

void OpenBrowserWindow(CplayerGUIDlg* parent) {
    // A failed search is remembered too: later calls do nothing and the warning is not repeated.
    static const OpenFn open = LoadModule();
    if (open != nullptr) open(parent);
}

}  // namespace tavrin::console
