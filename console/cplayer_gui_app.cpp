#include "cplayer_gui_app.h"

#include <QApplication>

#include "console_resources.h"
#include "cplayer_gui_dlg.h"
#include "message_box.h"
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
    // Read before Qt sees the arguments; Qt leaves unknown arguments alone but takes a few
    // of its own (-style, -platform ...), which a host address never is.
    std::vector<std::string> arguments = ArgumentsFrom(argc_, argv_);
    std::optional<HostLogin> login = HostLoginFrom(arguments);
    for (std::string& argument : arguments) WipeSecret(argument);

    QApplication app(argc_, argv_);
    QApplication::setApplicationName(QStringLiteral("TavrinPlayer"));
    ui::SetMessageTitle(QString::fromUtf8(kProgramTitle));
    {
        CplayerGUIDlg window(std::move(login), ConsoleSeams{});
        window.exec();
    }
    return 0;
}

}  // namespace tavrin::console
