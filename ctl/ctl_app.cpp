#include "ctl/ctl_app.h"

#include <cstdio>
#include <cstdlib>

#include "ctl/command_line.h"
#include "ctl/command_setup.h"
#include "ctl/commands.h"

namespace tavrin::ctl {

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
        return kExitOk;
    }
    if (o.command == "scan") return DoScan(o);
    if (o.command == "status" || o.command == "export") return DoStatus(o);
    if (o.command == "run") return DoRun(o);
    if (o.command == "forget") return DoForget(o);
    return DoServe(o);  // the parser knows no other command
}

}  // namespace tavrin::ctl
