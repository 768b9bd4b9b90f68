// The start-up steps: each case in a child process, since they cannot be undone in the process
// that took them.

#include "cli/program_start.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tavrin::cli {
namespace {

// Whether a write to a pipe without a reader fails with EPIPE (SIGPIPE ignored) in a child
// that took `steps`, and whether that child could still dump core.
struct Outcome {
    bool exited = false;  // false: ended by a signal (SIGPIPE)
    bool dumpable = false;
};

Outcome InChild(unsigned steps) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TAVRIN_CONFIG", "/nonexistent/tavrin.conf", 1);
        unsetenv("TAVRIN_CORE_DUMPS");
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        std::signal(SIGPIPE, SIG_DFL);
        const bool dumpable = [steps] {
            const ProgramStart start(steps);
            return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        }();
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        close(fds[0]);
        const bool epipe = write(fds[1], "x", 1) == -1 && errno == EPIPE;
        _exit(epipe ? (dumpable ? 1 : 0) : 2);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return {};
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        return {false, false};
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_LT(WEXITSTATUS(status), 2) << "the write did not fail with EPIPE";
    return {true, WEXITSTATUS(status) == 1};
}

TEST(ProgramStart, TakesTheStepsAskedForOnly) {
    // tavrinctl's steps: a closed pipe still ends it, as before.
    const Outcome ctl = InChild(kCoreDumpsOff | kLocale | kCurl);
    EXPECT_FALSE(ctl.exited);
    const Outcome all = InChild(kCoreDumpsOff | kLocale | kIgnoreBrokenPipes | kCurl);
    EXPECT_TRUE(all.exited);
    EXPECT_FALSE(all.dumpable);
    const Outcome pipes = InChild(kIgnoreBrokenPipes);
    EXPECT_TRUE(pipes.exited);
    EXPECT_TRUE(pipes.dumpable);
}

}  // namespace
}  // namespace tavrin::cli
