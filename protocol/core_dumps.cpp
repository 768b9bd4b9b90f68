/*
 * Reads the core dump setting and, unless it asks for dumps, applies two process-wide
 * restrictions.
 */
#include "protocol/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include "protocol/program_settings.h"

namespace tavrin {

bool CoreDumpsWanted() {
    const auto value = SettingValue("TAVRIN_CORE_DUMPS", "core_dumps");
    return value && (*value == "1" || *value == "yes" || *value == "on");
}

bool KeepSecretsOutOfCoreDumps() {
    if (CoreDumpsWanted()) return false;
    // The hard limit is 0 as well, so an unprivileged process cannot raise it again.
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

}  // namespace tavrin
