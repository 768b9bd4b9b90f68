// TavrinSearcher: finds the recording hosts of the LAN and opens logins to them.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "cli/program_start.h"
#include "logins/data_directory.h"
#include "searcher/searcher_app.h"
#include "ui/qt_arguments.h"
#include "ui/qt_translations.h"

namespace {

constexpr const char* kUsage =
    "Usage: TavrinSearcher [-platform NAME] [--data-dir]\n"
    "Finds the lecture-recording hosts of the LAN and opens their console.\n"
    "  --data-dir   work in ${XDG_DATA_HOME:-~/.local/share}/tavrin, as the menu entry does\n"
    "  --help       this text;  --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no display, window, broadcast or store for them.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return std::fputs(kUsage, stdout) < 0;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("TavrinSearcher %s\n", TAVRIN_VERSION) < 0;
    using namespace tavrin::cli;
    // First: nothing secret is in memory yet. The locale's character set is the code page; a
    // reader of the diagnostic lines that goes away must not end the program; libcurl before
    // any thread.
    const ProgramStart start(kCoreDumpsOff | kLocale | kIgnoreBrokenPipes | kCurl);
    // Qt gets the program name and the platform only (see qt_arguments.h).
    tavrin::ui::QtArguments qt(argc, argv);
    const auto own = qt.takeProgramArguments();
    if (!own.empty() && own.front() == tavrin::logins::kDataDirectoryOption) {
        tavrin::logins::EnterDataDirectory();
    }
    QApplication qapp(qt.argc(), qt.argv());
    const tavrin::ui::QtTranslations translations;
    tavrin::searcher::TheApp().InitInstance();
    // A login worker still asking its host outlives the windows (it then saves and starts
    // nothing); libcurl is cleaned up (at the end of main) only after it has been joined.
    return tavrin::searcher::TheApp().ExitInstance();
}
