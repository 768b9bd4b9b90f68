// tavrinctl: every recording host of a campus from one terminal, and into Prometheus.

#include "cli/program_start.h"
#include "ctl/ctl_app.h"

int main(int argc, char** argv) {
    using namespace tavrin::cli;
    // First: no password read yet. SIGPIPE keeps its default: a reader that goes ends the
    // command, as it ends other tools in a pipeline.
    const ProgramStart start(kCoreDumpsOff | kLocale | kCurl);
    return tavrin::ctl::RunCtl(argc, argv);  // its workers are joined when it returns
}
