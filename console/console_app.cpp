#include "console/console_app.h"

#include <QApplication>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "console/window_slot.h"
#include "protocol/text_codec.h"
#include "ui/message_box.h"
#include "ui/qt_arguments.h"
#include "ui/qt_translations.h"

namespace tavrin::console {

int CplayerGUIApp::InitInstance() {
    // Qt gets the program name and the platform only (see qt_arguments.h): a user name such
    // as "-stylesheet" is the console's, never Qt's.
    ui::QtArguments qt(argc_, argv_);
    std::vector<std::string> arguments = qt.takeProgramArguments();
    // The own arguments are the last ones of the process's argument vector.
    BlankPasswordArgument(argv_ + (argc_ - static_cast<int>(arguments.size())), arguments.size());
    std::optional<HostLogin> login = HostLoginFrom(std::move(arguments));

    QApplication app(qt.argc(), qt.argv());
    const ui::QtTranslations translations;
    QApplication::setApplicationName(QStringLiteral("TavrinPlayer"));
    ui::SetMessageTitle(QString::fromUtf8(kProgramTitle));
    {
        CplayerGUIDlg window(std::move(login), ConsoleSeams{});
        // Held until the window has closed: the next console opens beside this one.
        const WindowSlot slot = WindowSlot::Take(WindowSlot::DefaultDirectory(),
                                                 qEnvironmentVariable("DISPLAY").toStdString());
        window.PlaceForSlot(slot.index());
        window.exec();
    }
    return 0;
}

}  // namespace tavrin::console
