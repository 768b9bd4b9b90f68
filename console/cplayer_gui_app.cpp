#include "cplayer_gui_app.h"

#include <QApplication>

#include "console_resources.h"
#include "cplayer_gui_dlg.h"
#include "message_box.h"
#include "qt_arguments.h"
#include "secret_wipe.h"
#include "text_codec.h"

namespace tavrin::console {
namespace {

std::string ReadLine(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::vector<std::string> ArgumentsFrom(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::optional<HostLogin> HostLoginFrom(const std::vector<std::string>& arguments, std::FILE* in) {
    if (arguments.size() < 4) return std::nullopt;
    HostLogin login;
    login.hostAddress = arguments[0];
    login.userName = arguments[1];
    login.password = arguments[2] == kPasswordFromStdin ? ReadLine(in) : arguments[2];
    login.maintenanceFlag = AtoiPrefix(arguments[3]);
    return login;
}

int CplayerGUIApp::InitInstance() {
    // Qt gets the program name and the platform only (see qt_arguments.h): a user name such
    // as "-stylesheet" is the console's, never Qt's.
    ui::QtArguments qt(argc_, argv_);
    std::vector<std::string> arguments = qt.takeProgramArguments();
    std::optional<HostLogin> login = HostLoginFrom(arguments);
    for (std::string& argument : arguments) WipeSecret(argument);

    QApplication app(qt.argc(), qt.argv());
    QApplication::setApplicationName(QStringLiteral("TavrinPlayer"));
    ui::SetMessageTitle(QString::fromUtf8(kProgramTitle));
    {
        CplayerGUIDlg window(std::move(login), ConsoleSeams{});
        window.exec();
    }
    return 0;
}

}  // namespace tavrin::console
