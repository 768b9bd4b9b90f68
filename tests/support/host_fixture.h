#pragma once
// tavrin-hostsim on one loopback address (HTTP on the test process's port, UDP on 8992 of that
// address) and its JSON log, plus loopback addresses for it that test processes never share.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/hostsim_process.h"
#include "tests/support/loopback_listener.h"

namespace tavrin::test {

// The port that every stand-in host of this test process listens on, each on a loopback
// address of its own (FreeLoopbackAddress): an ephemeral port, picked once, so a test needs no
// root and the dialogs under test reach all of its hosts through one HTTP-port seam.
inline int TestHttpPort() {
    static const int port = FreeLoopbackPort();
    return port;
}

// A loopback address in 127.0.4.2 .. 127.0.11.251 where nobody holds a host's ports
// (TestHttpPort(), RTSP 8557, UDP 8992),
// different on every call and never handed to another test process at the same time (of any
// build tree or user): each address taken is locked (a lock file in the temp dir's
// tavrin-test-addresses, held until the process ends), since a host may only start
// listening there later. Empty when none is free.
inline QString FreeLoopbackAddress() {
    constexpr int kFirstBlock = 4;
    constexpr int kCount = 8 * 250;
    static int next = static_cast<int>(getpid()) * 7;
    const QString lockDir = QDir::tempPath() + QStringLiteral("/tavrin-test-addresses");
    if (QDir().mkpath(lockDir)) chmod(QFile::encodeName(lockDir).constData(), 01777);
    for (int tries = 0; tries < kCount; ++tries) {
        const int n = next++ % kCount;
        QString address =  // not const: returned, so moved
            QStringLiteral("127.0.%1.%2").arg(kFirstBlock + n / 250).arg(n % 250 + 2);
        const QByteArray lockPath = QFile::encodeName(lockDir + QLatin1Char('/') + address);
        const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;  // another user's lock file
        fchmod(fd, 0666);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        // Every port a simulated host takes there: one left behind by a test that died
        // holds its address although the lock is gone.
        const QHostAddress host(address);
        QTcpServer http, rtsp;
        QUdpSocket udp;
        if (http.listen(host, static_cast<quint16>(TestHttpPort())) && rtsp.listen(host, 8557) &&
            udp.bind(host, 8992))
            return address;  // fd stays open: locked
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
        address_ = address;
        HostsimRun run;
        run.binary = TAVRIN_HOSTSIM_PATH;
        run.address = address_.toStdString();
        run.httpPort = TestHttpPort();
        run.udpPort = 8992;
        run.logFile = logPath().toStdString();
        run.readyFile = dir_.filePath(QStringLiteral("ready")).toStdString();
        for (const QString& a : extra_ + more) run.extra.push_back(a.toStdString());
        run.readyTimeoutMs = 10000;
        // A host that ended at once (a port of the address still held by a host of an earlier
        // test that is going away) gets two more tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (process_.start(run)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }

    void stop() { process_.stop(); }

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
    HostsimProcess process_;
};

}  // namespace tavrin::test
