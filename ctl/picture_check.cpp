#include "ctl/picture_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/unique_fd.h"

extern char** environ;

namespace tavrin::ctl {
namespace {

using picture::PictureReport;
using picture::PictureState;

bool Executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string OwnDirectory() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string p(path, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
}

}  // namespace

PictureReport UnjudgedReport(const std::string& address, PictureState state, std::string detail) {
    PictureReport r;
    r.address = address;
    r.state = state;
    r.detail = std::move(detail);
    return r;
}

std::string FindPictureProgram() {
    if (const char* given = std::getenv("TAVRINCTL_PICTURE"); given && *given)
        return Executable(given) ? given : "";
    const std::string own = OwnDirectory();
    if (own.empty()) return "";
    for (const std::string& candidate :
         {own + "/tavrin-picture", own + "/" TAVRIN_PICTURE_FROM_BIN "/tavrin-picture"})
        if (Executable(candidate)) return candidate;
    return "";
}

std::string NoPictureProgramText() {
    return "no picture checks: tavrin-picture is not installed (install the package "
           "tavrinctl-picture)";
}

std::vector<std::string> PictureArguments(const std::string& address,
                                          const PictureCheckOptions& o) {
    std::vector<std::string> args{"--port", std::to_string(o.port), "--seconds",
                                  std::to_string(o.seconds)};
    if (!o.snapshotDir.empty()) {
        args.insert(args.end(),
                    {"--snapshot", o.snapshotDir, "--width", std::to_string(o.snapshotWidth)});
    }
    args.push_back("--");  // the address is never an option
    args.push_back(address);
    return args;
}

int SpawnPictureProgram(std::vector<std::string> args, int input, int output, pid_t& pid) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with the signals tavrinctl blocks (serve reads them from a signalfd)
    // unblocked, so SIGTERM ends it as any program.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return spawned;
}

PictureReport CheckPicture(const std::string& program, const std::string& address,
                           const PictureCheckOptions& o, std::stop_token stop) {
    std::vector<std::string> args{program};
    const std::vector<std::string> check = PictureArguments(address, o);
    args.insert(args.end(), check.begin(), check.end());

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return UnjudgedReport(address, PictureState::kNotChecked, "no pipe for tavrin-picture");
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    pid_t pid = -1;
    const int spawned = SpawnPictureProgram(args, -1, writeEnd.get(), pid);
    writeEnd.Reset();
    if (spawned != 0)
        return UnjudgedReport(
            address, PictureState::kNotChecked,
            "cannot start tavrin-picture: " + std::string(std::strerror(spawned)));

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds + kPictureGraceSeconds);
    std::string output;
    bool overTime = false, stopped = false;
    while (output.size() <= kMaxReportLine) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            overTime = true;
            break;
        }
        if ((stopped = stop.stop_requested())) break;
        pollfd p{readEnd.get(), POLLIN, 0};
        // In slices, so that a stop is seen within 100 ms.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<std::size_t>(n));
    }
    if (overTime || stopped || output.size() > kMaxReportLine) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) return UnjudgedReport(address, PictureState::kNotChecked, "stopped");
    if (overTime)
        return UnjudgedReport(address, PictureState::kNotChecked,
                              "tavrin-picture took longer than " +
                                  std::to_string(o.seconds + kPictureGraceSeconds) + " s; ended");
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        return UnjudgedReport(
            address, PictureState::kUndecodable,
            "the stream ended the decoder (signal " + std::to_string(WTERMSIG(status)) + ")");
    std::string error;
    const std::size_t end = output.find('\n');
    const auto report = end == std::string::npos
                            ? std::nullopt
                            : picture::ParseReportLine(output.substr(0, end), error);
    if (!report || report->address != address)
        return UnjudgedReport(address, PictureState::kNotChecked,
                              "tavrin-picture gave no report (exit status " +
                                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                  ")");
    return *report;
}

}  // namespace tavrin::ctl
