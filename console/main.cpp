#include <QApplication>

#include "cplayer_gui_dlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tavrin::console::CplayerGUIDlg dlg(tavrin::console::HostLogin{});
    return dlg.exec();
}
