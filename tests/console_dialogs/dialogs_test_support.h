#pragma once
// Shared pieces of the dialog tests: loopback addresses of their own (127.0.4.x-127.0.7.x),
// a simulated host on one of them, a recorder that answers message boxes, and a main window.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "cplayer_gui_dlg.h"
#include "message_box.h"

namespace tavrin::console::test {

// A loopback address nobody listens on at port 80, different on every call and never handed
// to another test process at the same time: each address taken is locked (a lock file held
// until the process ends), since a host may only start listening there later.
inline QString FreeLoopbackAddress() {
    static int next = static_cast<int>(getpid()) * 7 % 1000;
    static const QString lockDir = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/tavrin-dialogs-addresses");
        QDir().mkpath(dir);
        return dir;
    }();
    for (int tries = 0; tries < 1000; ++tries) {
        const int n = next++ % 1000;
        const QString address = QStringLiteral("127.0.%1.%2").arg(4 + n / 250).arg(n % 250 + 2);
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

// Records every box and answers it: Yes/No boxes with the next queued answer (Yes when none
// is queued), OK boxes with OK.
class BoxRecorder {
public:
    BoxRecorder() {
        ui::SetBoxResponder([this](const ui::BoxRequest& request) {
            texts << request.text;
            if (request.buttons == ui::BoxButtons::Ok) return ui::BoxAnswer::Ok;
            if (answers.empty()) return ui::BoxAnswer::Yes;
            const ui::BoxAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~BoxRecorder() { ui::SetBoxResponder({}); }
    QStringList texts;
    std::deque<ui::BoxAnswer> answers;
};

// tavrin-hostsim on one loopback address, HTTP on port 80, UDP on 8992 of that address.
class SimulatedHost {
public:
    explicit SimulatedHost(QStringList extraArguments = {})
        : address_(FreeLoopbackAddress()), extra_(std::move(extraArguments)) {}
    ~SimulatedHost() { stop(); }

    const QString& address() const { return address_; }

    bool start() { return startAt(address_); }
    bool startAt(const QString& address, const QStringList& more = {}) {
        stop();
        address_ = address;
        const QString ready = dir_.filePath(QStringLiteral("ready-%1").arg(++starts_));
        QStringList args{QStringLiteral("--address"), address_,
                         QStringLiteral("--http-port"), QStringLiteral("80"),
                         QStringLiteral("--udp-bind"), address_,
                         QStringLiteral("--udp-port"), QStringLiteral("8992"),
                         QStringLiteral("--log"), logPath(),
                         QStringLiteral("--ready-file"), ready};
        args << extra_ << more;
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        process_->start(QStringLiteral(TAVRIN_HOSTSIM_PATH), args);
        if (!process_->waitForStarted(5000)) return false;
        // Bounded wait for its listeners (at most 10 s).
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

    // The request targets of every HTTP request the host saw, in order.
    QStringList requests() const {
        QStringList list;
        static const QRegularExpression line(QStringLiteral("GET (/[^ \"\\\\]*) HTTP/1\\.[01]"));
        auto it = line.globalMatch(logText());
        while (it.hasNext()) list << it.next().captured(1);
        return list;
    }
    // What followed "/vb.htm?" in every request, in order, without the poller's questions.
    QStringList vbRequests() const {
        QStringList list;
        for (const QString& r : requests())
            if (r.startsWith(QLatin1String("/vb.htm?")) && r != QLatin1String("/vb.htm?getalarmstatus"))
                list << r.mid(8);
        return list;
    }

private:
    QString address_;
    QStringList extra_;
    QTemporaryDir dir_;
    int starts_ = 0;
    std::unique_ptr<QProcess> process_;
};

// A stand-in that answers "/vb.htm?paratest=NAME" with "OK NAME=VALUE\r\n" for values the
// simulated host will not hold (host names, short or empty values, leading zeros); every
// other request gets "NG". Serves on its own thread, so a blocking caller on the UI thread
// is answered.
class ValueResponder {
public:
    explicit ValueResponder(std::map<std::string, std::string> values)
        : address_(FreeLoopbackAddress()), values_(std::move(values)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        inet_pton(AF_INET, address_.toLatin1().constData(), &a.sin_addr);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~ValueResponder() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool listening() const { return listening_; }
    const QString& address() const { return address_; }

private:
    void serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;  // shut down
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string body = "NG\r\n";
            const std::string prefix = "GET /vb.htm?paratest=";
            if (request.rfind(prefix, 0) == 0) {
                const std::string name = request.substr(prefix.size(), request.find(' ', prefix.size()) - prefix.size());
                if (auto v = values_.find(name); v != values_.end()) body = "OK " + name + "=" + v->second + "\r\n";
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    QString address_;
    std::map<std::string, std::string> values_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The console's main window on a host address, in normal mode, as the program makes it
// (poller included; in a window without video the preview has nothing to draw into).
inline std::unique_ptr<CplayerGUIDlg> MainWindowFor(const QString& address) {
    HostLogin login{address.toStdString(), "admin", "123456", 0};
    return std::make_unique<CplayerGUIDlg>(std::optional<HostLogin>(login), ConsoleSeams{});
}

}  // namespace tavrin::console::test
