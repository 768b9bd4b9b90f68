#include "ctl/ctl_app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctl/command_line.h"
#include "ctl/command_setup.h"
#include "ctl/commands.h"

namespace tavrin::ctl {

namespace {

// Output that could not be written (a full disk, a closed pipe) fails the command.
int WrittenOut(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "tavrinctl: cannot write the output: %s\n", std::strerror(errno));
    return status == kExitOk || status == kExitHostsFailed ? kExitTrouble : status;
}

}  // namespace

int RunCtl(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed =
        ParseCommandLine(args, [](const char* name) { return std::getenv(name); });
    const CtlOptions& o = parsed.options;
    if (!parsed.error.empty()) return Refuse(parsed.error);
    if (o.version) {
        std::printf("tavrinctl %s\n", TAVRIN_VERSION);
        return kExitOk;
    }
    if (o.help) {
        std::printf("%s", HelpText(o.command).c_str());
        return WrittenOut(kExitOk);
    }
    int status = kExitOk;
    if (o.command == "scan")
        status = DoScan(o);
    else if (o.command == "status" || o.command == "export")
        status = DoStatus(o);
    else if (o.command == "run")
        status = DoRun(o);
    else if (o.command == "forget")
        status = DoForget(o);
    else
        status = DoServe(o);  // the parser knows no other command
    return WrittenOut(status);
}

}  // namespace tavrin::ctl
