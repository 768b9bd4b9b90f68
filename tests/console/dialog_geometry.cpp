// Prints where the controls of a console dialog template land on this display, one line
// "id x y width height" per control, so the end-to-end scripts can click the real program's
// controls. Usage: console_dialog_geometry 102|133|135
#include <QApplication>
#include <QDialog>
#include <cstdio>

#include "console_resources.h"
#include "network_config_dlg.h"
#include "web_browser_dlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return 2;
    const int id = std::atoi(argv[1]);
    tavrin::ui::DialogTemplate tpl;
    if (id == 102)
        tpl = tavrin::console::MainDialogTemplate();
    else if (id == 133)
        tpl = tavrin::console::NetworkDialogTemplate();
    else if (id == 135)
        tpl = tavrin::console::BrowserDialogTemplate();
    else
        return 2;
    QDialog dialog;
    tavrin::ui::BuildDialog(&dialog, tpl);
    for (const auto& c : tpl.controls) {
        if (c.id < 0) continue;
        const QWidget* w = tavrin::ui::FindControl(&dialog, c.id);
        if (w == nullptr) continue;
        std::printf("%d %d %d %d %d\n", c.id, w->x(), w->y(), w->width(), w->height());
    }
    std::printf("size %d %d\n", dialog.width(), dialog.height());
    return 0;
}
