// TavrinPatrol: every host's live picture on one screen (巡课).
#include <vlc/vlc.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "cli/program_start.h"
#include "login/login_workers.h"
#include "logins/data_directory.h"
#include "logins/login_book.h"
#include "patrol/patrol_options.h"
#include "patrol/patrol_window.h"
#include "preview/vlc_handle.h"
#include "ui/qt_arguments.h"
#include "ui/qt_translations.h"

#ifdef TAVRIN_HAVE_VLC_PATH
#include "vlcplugin/plugin_path.h"
#endif

namespace {

// Bad input: one line saying what is wrong, and nothing is started.
constexpr int kBadInput = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrin::cli;
    // First: nothing secret is in memory yet. SIGPIPE ignored: a console that ends before
    // reading its password. libcurl before any thread (the tiles' pollers); its clean-up at
    // the end of main, after the login workers are joined.
    const ProgramStart start(kCoreDumpsOff | kLocale | kIgnoreBrokenPipes | kCurl);
    tavrin::ui::QtArguments qt(argc, argv);
    std::string error;
    const auto options = tavrin::patrol::ParsePatrolOptions(qt.takeProgramArguments(), error);
    if (!options) {
        std::fprintf(stderr, "TavrinPatrol: %s\n", error.c_str());
        return kBadInput;
    }
    if (options->help) {
        std::fputs(tavrin::patrol::PatrolUsage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("TavrinPatrol %s\n", TAVRIN_VERSION);
        return 0;
    }
    // The store named by --data-dir, else the one tavrinctl reads too: ./nothing.db when it
    // exists, else the menu's searcher's.
    std::string databasePath = options->dataDirectory + "/nothing.db";
    std::string storeNote;
    if (options->dataDirectory.empty()) {
        const std::string dataDirectory = tavrin::logins::DataDirectory();
        const tavrin::logins::LoginStore store = tavrin::logins::ChooseLoginStore(dataDirectory);
        // Whole, for the login dialog, which saves there whatever the directory is by then.
        databasePath = std::filesystem::absolute(store.path).lexically_normal().string();
        storeNote = tavrin::logins::LoginStoreNote(store, "--data-dir " + dataDirectory);
    }
    tavrin::logins::LoginBook logins;
    if (!options->credentialsFile.empty()) {
        if (!logins.ReadFile(options->credentialsFile, error)) {
            std::fprintf(stderr, "TavrinPatrol: %s\n", error.c_str());
            return kBadInput;
        }
    } else {
        logins.ReadStore(databasePath);
        if (!storeNote.empty()) std::fprintf(stderr, "TavrinPatrol: %s\n", storeNote.c_str());
    }

#ifdef TAVRIN_HAVE_VLC_PATH
    AddPluginDirToVlcPath(argv[0]);  // the project's RTSP plugin, found by libvlc_new
#endif
    int code = 0;
    {
        QApplication app(qt.argc(), qt.argv());
        const tavrin::ui::QtTranslations translations;
        // One instance for every tile. Tiles are small: the fast scaler (live, it scales every
        // frame shown, repeats too). One decoding thread per tile, also for the key frames'
        // decoders, which do not inherit the media's settings: frame threading holds a picture
        // back per thread, which is seconds with a key frame a second.
        std::vector<std::string> vlcArgs{"--swscale-mode=0", "--avcodec-threads=1"};
        if (const char* extra = std::getenv("TAVRIN_PATROL_VLC_ARGS")) {
            std::istringstream words(extra);
            for (std::string w; words >> w;) vlcArgs.push_back(w);
        }
        std::vector<const char*> vlcArgv;
        for (const std::string& a : vlcArgs) vlcArgv.push_back(a.c_str());
        tavrin::preview::VlcInstance vlc(
            tavrin::preview::NewVlcInstance(static_cast<int>(vlcArgv.size()), vlcArgv.data()));
        tavrin::login::LoginWorkers loginWorkers;  // outlives the login dialogs
        {
            tavrin::patrol::PatrolWindow window(*options, std::move(logins), databasePath,
                                                loginWorkers, vlc);
            window.show();
            code = app.exec();
        }
        // A login dialog's worker still asking its host is stopped and joined before libcurl's
        // clean-up.
        loginWorkers.StopAll();
    }
    return code;
}
