// TavrinSearcher: finds the recording hosts of the LAN and opens logins to them.
#include <curl/curl.h>

#include <QApplication>
#include <clocale>
#include <csignal>

#include "logins/data_directory.h"
#include "protocol/core_dumps.h"
#include "searcher/searcher_app.h"
#include "ui/qt_arguments.h"

int main(int argc, char** argv) {
    tavrin::KeepSecretsOutOfCoreDumps();  // first: nothing secret is in memory yet
    std::setlocale(LC_ALL, "");           // the code page is the locale's character set
    // A reader of the diagnostic lines that goes away must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);  // before any thread
    // Qt gets the program name and the platform only (see qt_arguments.h).
    tavrin::ui::QtArguments qt(argc, argv);
    const auto own = qt.takeProgramArguments();
    if (!own.empty() && own.front() == tavrin::logins::kDataDirectoryOption) {
        tavrin::logins::EnterDataDirectory();
    }
    QApplication qapp(qt.argc(), qt.argv());
    tavrin::searcher::TheApp().InitInstance();
    // A login worker still asking its host outlives the windows (it then saves and starts
    // nothing); libcurl is cleaned up only after it has been joined.
    const int code = tavrin::searcher::TheApp().ExitInstance();
    curl_global_cleanup();
    return code;
}
