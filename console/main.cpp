#include <curl/curl.h>

#include <clocale>

#include "console/browser/web_engine_setup.h"
#include "console/console_app.h"
#include "protocol/core_dumps.h"

#ifdef TAVRIN_HAVE_VLC_PATH
#include "vlcplugin/plugin_path.h"
#endif

int main(int argc, char** argv) {
    tavrin::KeepSecretsOutOfCoreDumps();  // first: nothing secret is in memory yet
    std::setlocale(LC_ALL, "");
    // Before any thread: the poller's requests share curl's global state.
    curl_global_init(CURL_GLOBAL_DEFAULT);
#ifdef TAVRIN_HAVE_VLC_PATH
    // The project's RTSP plugin next to the program, found by libvlc_new.
    AddPluginDirToVlcPath(argv[0]);
#endif
    // Before the application exists; the engine itself is loaded with the browser window.
    const auto webProxy = tavrin::console::PrepareWebEngineForUser();
    tavrin::console::CplayerGUIApp app(argc, argv);
    const int code = app.InitInstance();
    curl_global_cleanup();
    return code;
}
