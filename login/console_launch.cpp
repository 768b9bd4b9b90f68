#include "login/console_launch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <csignal>

#include "protocol/secret.h"

namespace tavrin::login {

namespace {

QMutex overrideMutex;
QString& ProgramOverride() {
    static QString program;
    return program;
}

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// A file descriptor that closes itself. The forked children never run its destructor: they
// leave by exec or _exit.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// The two ends of a pipe or socket pair.
struct FdPair {
    Fd first;
    Fd second;
};

bool MakeSocketPair(FdPair& pair) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    pair.first.reset(fds[0]);
    pair.second.reset(fds[1]);
    return true;
}

bool MakePipe(FdPair& pair) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pair.first.reset(fds[0]);
    pair.second.reset(fds[1]);
    return true;
}

// A console that ends before reading would give EPIPE; MSG_NOSIGNAL keeps that from
// raising SIGPIPE in the searcher.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

QString FindConsoleProgram(const QString& appDir, const QString& pathList) {
    const QString name = QString::fromLatin1(kConsoleProgramName);
    if (!appDir.isEmpty() && IsExecutableFile(QDir(appDir).filePath(name)))
        return QDir(appDir).filePath(name);
    for (const QString& dir : pathList.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = QDir(dir).filePath(name);
        if (IsExecutableFile(candidate)) return QFileInfo(candidate).absoluteFilePath();
    }
    return {};
}

QString ConsoleProgram() {
    {
        QMutexLocker lock(&overrideMutex);
        if (!ProgramOverride().isEmpty()) return ProgramOverride();
    }
    return FindConsoleProgram(QCoreApplication::applicationDirPath(), qEnvironmentVariable("PATH"));
}

void SetConsoleProgramForTesting(const QString& program) {
    QMutexLocker lock(&overrideMutex);
    ProgramOverride() = program;
}

bool StartDetachedProcess(const QString& program, const std::vector<std::string>& args,
                          const Secret* stdinLine) {
    if (program.isEmpty()) return false;
    // Everything the children use is prepared before fork: after it only async-signal-safe
    // calls are allowed (the searcher has other threads).
    const QByteArray path = QFile::encodeName(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.constData()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The console's standard input is one end of a socket pair (written with MSG_NOSIGNAL).
    FdPair input;
    FdPair status;  // close-on-exec: EOF means exec succeeded
    if (stdinLine && !MakeSocketPair(input)) return false;
    if (!MakePipe(status)) return false;
    const Fd devNull(stdinLine ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC));

    // Double fork: the console is re-parented to init, so no zombie stays behind and the
    // searcher never waits for it.
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::setsid() < 0) _exit(127);
        const pid_t child = ::fork();
        if (child != 0) _exit(child < 0 ? 127 : 0);
        const int in = stdinLine ? input.first.get() : devNull.get();
        if (in >= 0 && ::dup2(in, STDIN_FILENO) < 0) {
            const int e = errno;
            (void)!::write(status.second.get(), &e, sizeof e);
            _exit(127);
        }
        // Ignored signals and the thread's signal mask survive exec; start the console clean.
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        const int e = errno;
        (void)!::write(status.second.get(), &e, sizeof e);
        _exit(127);
    }
    // The children's ends: the status pipe reads EOF once the console has exec'd.
    status.second.reset();
    input.first.reset();

    bool started = false;
    if (middle > 0) {
        int middleStatus = 0;
        while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
        }
        int childErrno = 0;
        ssize_t n;
        while ((n = ::read(status.first.get(), &childErrno, sizeof childErrno)) < 0 &&
               errno == EINTR) {
        }
        started = WIFEXITED(middleStatus) && WEXITSTATUS(middleStatus) == 0 && n == 0;
    }
    if (stdinLine && started) {
        Secret line = *stdinLine;
        line.Append("\n");
        WriteAll(input.second.get(), line.c_str(), line.size());
    }
    return started;
}

bool StartConsoleLogin(const std::string& hostAddress, const std::string& userName,
                       const Secret& password) {
    return StartDetachedProcess(ConsoleProgram(), {hostAddress, userName, "-", "0"}, &password);
}

bool StartConsoleMaintenance(const std::string& hostAddress) {
    return StartDetachedProcess(ConsoleProgram(), {hostAddress, "0", "0", "1"}, nullptr);
}

}  // namespace tavrin::login
