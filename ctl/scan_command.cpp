// `scan`: who answers the discovery probe.

#include "ctl/command_setup.h"
#include "ctl/commands.h"
#include "ctl/output_formats.h"

namespace tavrin::ctl {

int DoScan(const CtlOptions& o) {
    Setup setup;
    if (const int rc = Prepare(o, setup, false)) return rc;
    WorkerPool pool(1);
    PrintScan(stdout, ScanWithProgress(ScanOf(o, setup, !o.noBroadcast), pool), o.format);
    return kExitOk;
}

}  // namespace tavrin::ctl
