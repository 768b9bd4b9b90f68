#include "ctl/ctl_app.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctl/command_line.h"
#include "ctl/command_setup.h"
#include "ctl/commands.h"

namespace tavrin::ctl {

namespace {

std::atomic<int> outputError{0};  // errno of the first write to standard output that failed

// Standard output's writes, remembering why the first one failed: stdio keeps only that one
// did, and errno is another call's by the time the command ends.
ssize_t WriteToStdout(void*, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int expected = 0;
            outputError.compare_exchange_strong(expected, n < 0 ? errno : EIO);
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// stdout through WriteToStdout, buffered as before (by line on a terminal).
void WatchStdout() {
    const cookie_io_functions_t io{nullptr, WriteToStdout, nullptr, nullptr};
    FILE* out = ::fopencookie(nullptr, "w", io);
    if (!out) return;
    if (::isatty(STDOUT_FILENO)) std::setvbuf(out, nullptr, _IOLBF, 0);
    stdout = out;  // glibc's stdout is a variable for exactly this
}

// Output that could not be written (a full disk, a closed pipe) fails the command.
int WrittenOut(int status) {
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (flushed) return status;
    const int error = outputError.load();
    std::fprintf(stderr, "tavrinctl: cannot write the output: %s\n",
                 error ? std::strerror(error) : "a write failed");
    return status == kExitOk || status == kExitHostsFailed ? kExitTrouble : status;
}

}  // namespace

int RunCtl(int argc, char** argv) {
    WatchStdout();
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
    else if (o.command == "picture")
        status = DoPicture(o);
    else
        status = DoServe(o);  // the parser knows no other command
    return WrittenOut(status);
}

}  // namespace tavrin::ctl
