#include <cstdio>
#include <cstring>

#include "cli/program_start.h"
#include "console/browser/web_engine_setup.h"
#include "console/console_app.h"

#ifdef TAVRIN_HAVE_VLC_PATH
#include "vlcplugin/plugin_path.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: TavrinPlayer [-platform NAME] HOST USER PASSWORD MODE\n"
    "The console of one lecture-recording host. A PASSWORD of - is read as one line from\n"
    "standard input; MODE 1 is maintenance operation (USER and PASSWORD 0), 0 normal.\n"
    "  --help       this text;  --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no display, window or proxy for them.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return std::fputs(kUsage, stdout) < 0;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("TavrinPlayer %s\n", TAVRIN_VERSION) < 0;
    using namespace tavrin::cli;
    // First: nothing secret is in memory yet. libcurl before any thread (the poller's requests
    // share its global state); its clean-up after the window and the browser's proxy are gone.
    const ProgramStart start(kCoreDumpsOff | kLocale | kCurl);
#ifdef TAVRIN_HAVE_VLC_PATH
    // The project's RTSP plugin next to the program, found by libvlc_new.
    AddPluginDirToVlcPath(argv[0]);
#endif
    // Before the application exists; the engine itself is loaded with the browser window.
    const auto webProxy = tavrin::console::PrepareWebEngineForUser();
    tavrin::console::CplayerGUIApp app(argc, argv);
    return app.InitInstance();
}
