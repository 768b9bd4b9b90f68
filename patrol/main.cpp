// TavrinPatrol: every host's live picture on one screen (巡课).
#include <curl/curl.h>
#include <vlc/vlc.h>

#include <QApplication>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "console/vlc_handle.h"
#include "login/login_workers.h"
#include "logins/data_directory.h"
#include "logins/login_book.h"
#include "patrol/patrol_options.h"
#include "patrol/patrol_window.h"
#include "protocol/core_dumps.h"
#include "ui/qt_arguments.h"

#ifdef TAVRIN_HAVE_VLC_PATH
#include "vlcplugin/plugin_path.h"
#endif

namespace {

// Bad input: one line saying what is wrong, and nothing is started.
constexpr int kBadInput = 2;

}  // namespace

int main(int argc, char** argv) {
    tavrin::KeepSecretsOutOfCoreDumps();  // first: nothing secret is in memory yet
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);  // a console that ends before reading its password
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
    const std::string dataDirectory =
        options->dataDirectory.empty() ? tavrin::logins::DataDirectory() : options->dataDirectory;
    const std::string databasePath = dataDirectory + "/nothing.db";
    tavrin::logins::LoginBook logins;
    if (!options->credentialsFile.empty()) {
        if (!logins.ReadFile(options->credentialsFile, error)) {
            std::fprintf(stderr, "TavrinPatrol: %s\n", error.c_str());
            return kBadInput;
        }
    } else {
        logins.ReadStore(databasePath);
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);  // before any thread: the tiles' pollers
#ifdef TAVRIN_HAVE_VLC_PATH
    AddPluginDirToVlcPath(argv[0]);  // the project's RTSP plugin, found by libvlc_new
#endif
    int code = 0;
    {
        QApplication app(qt.argc(), qt.argv());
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
        tavrin::console::VlcInstance vlc(
            libvlc_new(static_cast<int>(vlcArgv.size()), vlcArgv.data()));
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
    curl_global_cleanup();
    return code;
}
