#pragma once
// tavrin-hostsim on one loopback address (HTTP on port 80, UDP on 8992 of that address) and
// its JSON log, plus loopback addresses for it that parallel test processes never share.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>
#include <utility>

namespace tavrin::test {

// A listening TCP socket on port 80 of a loopback address, for small stand-in hosts; -1
// when it cannot be had.
inline int ListenOnPort80(const QString& address, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A loopback address in 127.0.<firstBlock>.2 .. 127.0.<firstBlock + blocks - 1>.251 that
// nobody listens on at port 80, different on every call and never handed to another test
// process at the same time: each address taken is locked (a lock file in lockDirName under
// the temp dir, held until the process ends), since a host may only start listening there
// later. Empty when none is free.
inline QString FreeLoopbackAddress(int firstBlock, int blocks, const QString& lockDirName) {
    static int next = static_cast<int>(getpid()) * 7;
    const QString lockDir = QDir::tempPath() + QLatin1Char('/') + lockDirName;
    QDir().mkpath(lockDir);
    const int count = blocks * 250;
    for (int tries = 0; tries < count; ++tries) {
        const int n = next++ % count;
        const QString address =
            QStringLiteral("127.0.%1.%2").arg(firstBlock + n / 250).arg(n % 250 + 2);
        const QByteArray lockPath = (lockDir + QLatin1Char('/') + address).toLocal8Bit();
        const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        QTcpServer probe;
        if (probe.listen(QHostAddress(address), 80)) return address;  // fd stays open: locked
        close(fd);
    }
    return {};
}

// The host is started by start()/startAt() and stopped with the object; its log lives in a
// temporary directory of its own and carries on across restarts.
class SimulatedHost {
  public:
    explicit SimulatedHost(QString address, QStringList extraArguments = {})
        : address_(std::move(address)), extra_(std::move(extraArguments)) {}
    ~SimulatedHost() { stop(); }
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    const QString& address() const { return address_; }
    std::string host() const { return address_.toStdString(); }

    // Starts (or restarts) the host and waits, at most 10 s, until its listeners are up.
    bool start() { return startAt(address_); }
    // The same on another address, with more arguments for this run; the log carries on.
    bool startAt(const QString& address, const QStringList& more = {}) {
        stop();
        address_ = address;
        const QString ready = dir_.filePath(QStringLiteral("ready-%1").arg(++starts_));
        QStringList args{QStringLiteral("--address"),    address_,
                         QStringLiteral("--http-port"),  QStringLiteral("80"),
                         QStringLiteral("--udp-bind"),   address_,
                         QStringLiteral("--udp-port"),   QStringLiteral("8992"),
                         QStringLiteral("--log"),        logPath(),
                         QStringLiteral("--ready-file"), ready};
        args << extra_ << more;
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        process_->start(QStringLiteral(TAVRIN_HOSTSIM_PATH), args);
        if (!process_->waitForStarted(5000)) return false;
        for (int i = 0; i < 400 && !QFile::exists(ready); ++i) {
            if (process_->state() != QProcess::Running) return false;
            QThread::msleep(25);
        }
        return QFile::exists(ready);
    }

    void stop() {
        if (!process_) return;
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
        process_.reset();
    }

    QString logPath() const { return dir_.filePath(QStringLiteral("host.log")); }

    QString logText() const {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll());
    }

    // How many log lines hold text.
    int logLinesContaining(const QString& text) const {
        const QString log = logText();
        int count = 0;
        for (const QStringView line : QStringView(log).split(QLatin1Char('\n')))
            if (line.contains(text)) ++count;
        return count;
    }

    // The request targets of every HTTP request the host saw, in order.
    QStringList requests() const {
        QStringList list;
        static const QRegularExpression line(QStringLiteral("GET (/[^ \"\\\\]*) HTTP/1\\.[01]"));
        auto it = line.globalMatch(logText());
        while (it.hasNext()) list << it.next().captured(1);
        return list;
    }
    // What followed "/vb.htm?" in every request, in order.
    QStringList vbRequests() const {
        QStringList list;
        for (const QString& r : requests())
            if (r.startsWith(QLatin1String("/vb.htm?"))) list << r.mid(8);
        return list;
    }
    // The same without the recording poller's "getalarmstatus" questions.
    QStringList vbRequestsWithoutPolls() const {
        QStringList list = vbRequests();
        list.removeAll(QStringLiteral("getalarmstatus"));
        return list;
    }
    // How many datagrams starting with text the host received.
    int datagramsStartingWith(const QByteArray& text) const {
        return logText().count(QString::fromLatin1(text.toHex()), Qt::CaseInsensitive);
    }

  private:
    QString address_;
    QStringList extra_;
    QTemporaryDir dir_;
    int starts_ = 0;
    std::unique_ptr<QProcess> process_;
};

}  // namespace tavrin::test
