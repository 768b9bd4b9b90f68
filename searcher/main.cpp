// TavrinSearcher: finds the recording hosts of the LAN and opens logins to them.
#include <QApplication>

#include "cli/program_start.h"
#include "searcher/data_directory.h"
#include "searcher/searcher_app.h"
#include "ui/qt_arguments.h"

int main(int argc, char** argv) {
    using namespace tavrin::cli;
    // First: nothing secret is in memory yet. The locale's character set is the code page; a
    // reader of the diagnostic lines that goes away must not end the program; libcurl before
    // any thread.
    const ProgramStart start(kCoreDumpsOff | kLocale | kIgnoreBrokenPipes | kCurl);
    // Qt gets the program name and the platform only (see qt_arguments.h).
    tavrin::ui::QtArguments qt(argc, argv);
    const auto own = qt.takeProgramArguments();
    if (!own.empty() && own.front() == tavrin::searcher::kDataDirectoryOption) {
        tavrin::searcher::EnterDataDirectory();
    }
    QApplication qapp(qt.argc(), qt.argv());
    tavrin::searcher::TheApp().InitInstance();
    // A login worker still asking its host outlives the windows (it then saves and starts
    // nothing); libcurl is cleaned up (at the end of main) only after it has been joined.
    return tavrin::searcher::TheApp().ExitInstance();
}
