// Core dumps off at start unless the setting asks for them; each case in a child process,
// since the change cannot be undone in the process that made it.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "protocol/core_dumps.h"

namespace tavrin {
namespace {

struct Case {
    const char* name;
    const char* setting;  // TAVRIN_CORE_DUMPS; nullptr: unset
    bool off;
};

class CoreDumps : public testing::TestWithParam<Case> {};

TEST_P(CoreDumps, OffUnlessTheSettingAsks) {
    const Case c = GetParam();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
        if (c.setting)
            setenv("TAVRIN_CORE_DUMPS", c.setting, 1);
        else
            unsetenv("TAVRIN_CORE_DUMPS");
        // Start from a process that could dump.
        rlimit some{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &some);
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        const bool reported = KeepSecretsOutOfCoreDumps();
        rlimit now{};
        getrlimit(RLIMIT_CORE, &now);
        const bool off =
            now.rlim_cur == 0 && now.rlim_max == 0 && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        const bool on = now.rlim_cur == 4096 && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        _exit(reported == c.off && (c.off ? off : on) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (c.setting ? c.setting : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(Table, CoreDumps,
                         testing::Values(Case{"Unset", nullptr, true}, Case{"Empty", "", true},
                                         Case{"Zero", "0", true}, Case{"Off", "off", true},
                                         Case{"One", "1", false}, Case{"Yes", "yes", false},
                                         Case{"On", "on", false}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin
