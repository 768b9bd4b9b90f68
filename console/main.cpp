#include "cli/program_start.h"
#include "console/browser/web_engine_setup.h"
#include "console/console_app.h"

#ifdef TAVRIN_HAVE_VLC_PATH
#include "vlcplugin/plugin_path.h"
#endif

int main(int argc, char** argv) {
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
