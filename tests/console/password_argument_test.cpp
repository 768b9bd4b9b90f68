// The console's password argument is blanked in its argument memory at start: another
// process reading /proc/<pid>/cmdline sees the host, user and mode, never the password.
// The test starts itself again as the program under test ("--child"), which blanks its
// arguments the way the console does, says "ready" and waits for its standard input to close.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console_app.h"

namespace {

struct Case {
    const char* name;
    const char* password;
    bool blank;  // the child blanks (the console's start) or leaves its arguments alone
    bool shown;  // the password is still in /proc/<pid>/cmdline
};

// The child's /proc/<pid>/cmdline while it runs, with its NUL separators.
std::string ChildCommandLine(const Case& c) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execl("/proc/self/exe", "console_password_argument_test", c.blank ? "--child" : "--keep",
              "10.0.0.5", "admin", c.password, "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    char ready[6] = {};
    const bool said = read(fromChild[0], ready, 5) == 5;
    std::string text;
    if (said) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    close(toChild[1]);
    close(fromChild[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return said ? text : "no ready";
}

class PasswordArgument : public testing::TestWithParam<Case> {};

TEST_P(PasswordArgument, GoneFromTheCommandLineOfTheProcess) {
    const Case& c = GetParam();
    const std::string line = ChildCommandLine(c);
    EXPECT_NE(line.find(std::string("10.0.0.5\0admin\0", 15)), std::string::npos) << line;
    EXPECT_EQ(line.find(c.password) != std::string::npos, c.shown) << line;
    // The mode argument follows at its place: the password's bytes became zeros.
    const std::string tail =
        std::string("admin\0", 6) +
        (c.shown ? std::string(c.password) : std::string(std::strlen(c.password), '\0')) +
        std::string(
            "\0"
            "0\0",
            3);
    EXPECT_NE(line.find(tail), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordArgument,
                         testing::Values(Case{"Blanked", "Sekr1t-pw", true, false},
                                         // Unblanked, the test does see it.
                                         Case{"Unblanked", "Sekr1t-pw", false, true},
                                         Case{"StdinMarkerKept", "-", true, true}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 &&
        (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--keep") == 0)) {
        // As the console: its own arguments follow the program name and the mode switch.
        if (std::strcmp(argv[1], "--child") == 0)
            tavrin::console::BlankPasswordArgument(argv + 2, 4);
        std::fputs("ready", stdout);
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
