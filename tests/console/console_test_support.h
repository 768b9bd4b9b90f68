#pragma once
// Shared pieces of the console's Qt tests: a simulated host on its own loopback address,
// a recorder that answers message boxes, and the window's control states.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "message_box.h"

namespace tavrin::console::test {

// A loopback address of its own per test process and call (the whole 127/8 is loopback), so
// parallel tests never share a port.
inline QString UniqueLoopbackAddress() {
    static int counter = 0;
    const int pid = static_cast<int>(getpid());
    ++counter;
    return QStringLiteral("127.%1.%2.%3")
        .arg(100 + pid % 100)
        .arg((pid / 100) % 256)
        .arg(counter % 250 + 1);
}

// Records every box and answers it: confirmations with the next queued answer (Yes when
// none is queued).
class BoxRecorder {
public:
    BoxRecorder() {
        ui::SetBoxResponder([this](const ui::BoxRequest& request) {
            boxes.push_back(request);
            if (request.buttons == ui::BoxButtons::Ok) return ui::BoxAnswer::Ok;
            if (answers.empty()) return ui::BoxAnswer::Yes;
            const ui::BoxAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~BoxRecorder() { ui::SetBoxResponder({}); }
    QStringList texts() const {
        QStringList list;
        for (const auto& b : boxes) list << b.text;
        return list;
    }
    std::vector<ui::BoxRequest> boxes;
    std::deque<ui::BoxAnswer> answers;
};

// tavrin-hostsim on one loopback address: HTTP on port 80, UDP on 8992 of that address.
class SimulatedHost {
public:
    explicit SimulatedHost(QString address, QStringList extraArguments = {})
        : address_(std::move(address)), extra_(std::move(extraArguments)) {}
    ~SimulatedHost() { stop(); }

    const QString& address() const { return address_; }
    std::string host() const { return address_.toStdString(); }

    bool start() {
        stop();
        const QString ready = dir_.filePath(QStringLiteral("ready-%1").arg(++starts_));
        QStringList args{QStringLiteral("--address"), address_,
                         QStringLiteral("--http-port"), QStringLiteral("80"),
                         QStringLiteral("--udp-bind"), address_,
                         QStringLiteral("--udp-port"), QStringLiteral("8992"),
                         QStringLiteral("--log"), logPath(),
                         QStringLiteral("--ready-file"), ready};
        args << extra_;
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(QStringLiteral(TAVRIN_HOSTSIM_PATH), args);
        if (!process_->waitForStarted(5000)) return false;
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i) {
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
    // The assignments or names sent to /vb.htm, in order.
    QStringList vbRequests() const {
        QStringList list;
        for (const QString& r : requests())
            if (r.startsWith(QLatin1String("/vb.htm?"))) list << r.mid(8);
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

// A host that answers its HTTP connections on port 80 with the given bodies, one per
// connection in order, for outcomes the simulated host has no switch for. Serves at most
// that many connections, each waited for at most 10 s.
class ScriptedHttpHost {
public:
    ScriptedHttpHost(const QString& address, std::vector<std::string> bodies) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
        if (listening_) thread_ = std::thread([this, bodies] { Serve(bodies); });
    }
    ~ScriptedHttpHost() {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool listening() const { return listening_; }
    std::vector<std::string> requestLines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void Serve(const std::vector<std::string>& bodies) {
        for (const std::string& body : bodies) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || !(p.revents & POLLIN)) return;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(request.substr(0, request.find("\r\n")));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int fd_ = -1;
    bool listening_ = false;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace tavrin::console::test

// QTEST_MAIN for tests whose hosts listen on port 80 of a loopback address: without root
// they cannot, and the test is skipped (exit 77).
#define CONSOLE_PORT80_TEST_MAIN(TestObject)                                  \
    int main(int argc, char** argv) {                                        \
        if (geteuid() != 0) {                                                \
            std::puts("skipped: port 80 on loopback needs root");            \
            return 77;                                                       \
        }                                                                    \
        QApplication app(argc, argv);                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                             \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }
