// tavrin-hostsim: a simulated recording host for tests and demonstrations.
#include <glib-unix.h>
#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/program_start.h"
#include "hostsim/glib_handles.h"
#include "hostsim/host_options.h"
#include "hostsim/simulated_host.h"

// Under LeakSanitizer: fontconfig (text overlay of the picture) keeps its caches to the end,
// and GLib allocates once in its library constructor.
// Full stacks through the libraries (built without frame pointers) let these match.
// The sanitizers' hooks have these names. NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:_dl_init\n";
}
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrin::hostsim;
    // A client that closes before its reply is read must not end the host.
    const tavrin::cli::ProgramStart start(tavrin::cli::kIgnoreBrokenPipes);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string message;
    bool help = false;
    const auto options = ParseHostOptions(args, message, help);
    if (!options) {
        std::fputs(message.c_str(), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    if (!options->makeEncoded.empty()) {
        gst_init(nullptr, nullptr);
        std::string error;
        const bool made =
            RtspService::MakeEncodedPicture(options->video, options->makeEncoded, error);
        if (!made)
            std::fprintf(stderr, "tavrin-hostsim: %s: %s\n", options->makeEncoded.c_str(),
                         error.c_str());
        gst_deinit();
        return made ? 0 : 1;
    }
    if (!options->noRtsp) gst_init(nullptr, nullptr);

    MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    SourceId term(g_unix_signal_add(SIGTERM, &Quit, loop.get()));
    SourceId intr(g_unix_signal_add(SIGINT, &Quit, loop.get()));
    int status = 0;
    {
        SimulatedHost host(*options);
        // SIGUSR1 takes the RTSP service away (viewers dropped), SIGUSR2 brings it back.
        SourceId rtspStop(g_unix_signal_add(
            SIGUSR1,
            [](gpointer h) -> gboolean {
                static_cast<SimulatedHost*>(h)->StopRtsp();
                return G_SOURCE_CONTINUE;
            },
            &host));
        SourceId rtspStart(g_unix_signal_add(
            SIGUSR2,
            [](gpointer h) -> gboolean {
                static_cast<SimulatedHost*>(h)->StartRtsp();
                return G_SOURCE_CONTINUE;
            },
            &host));
        // SIGHUP: the control file says what the picture becomes.
        SourceId control(g_unix_signal_add(
            SIGHUP,
            [](gpointer h) -> gboolean {
                static_cast<SimulatedHost*>(h)->ReadControl();
                return G_SOURCE_CONTINUE;
            },
            &host));
        std::string error;
        if (!host.Start(error)) {
            std::fprintf(stderr, "tavrin-hostsim: %s\n", error.c_str());
            status = 1;
        } else {
            g_main_loop_run(loop.get());
        }
    }
    RemoveReadyFile(options->readyFile);
    if (!options->noRtsp) gst_deinit();
    return status;
}
