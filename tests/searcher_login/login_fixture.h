#pragma once
// Test helpers for the login dialog: a simulated host on a loopback address of its own, a fake
// console that records how it was started, a credential store in a temporary directory, and
// a message-box responder that records every box together with the dialog's state at that
// moment.

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "message_box.h"

namespace tavrin::test {

#ifdef TAVRIN_HOSTSIM_PROGRAM
// tavrin-hostsim on address:80 (HTTP only; UDP bound to the same loopback address).
class HostSim {
  public:
    HostSim(const QString& address, const QStringList& extraArgs, const QString& dir)
        : address_(address), log_(dir + "/host-" + address + ".log") {
        const QString ready = dir + "/host-" + address + ".ready";
        process_.setProgram(QStringLiteral(TAVRIN_HOSTSIM_PROGRAM));
        process_.setArguments(QStringList{"--address", address, "--http-port", "80", "--udp-bind",
                                          address, "--no-rtsp", "--log", log_, "--ready-file",
                                          ready} +
                              extraArgs);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        started_ = process_.waitForStarted(10000);
        for (int i = 0; started_ && i < 500 && !QFile::exists(ready); ++i) QTest::qWait(20);
        started_ = started_ && QFile::exists(ready);
    }
    ~HostSim() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill(), process_.waitForFinished(2000);
    }
    bool started() const { return started_; }
    // The logged HTTP request lines that hold text.
    int requestsContaining(const QString& text) const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        int count = 0;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.contains(text.toUtf8())) ++count;
        return count;
    }
    QString log() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

  private:
    QString address_;
    QString log_;
    QProcess process_;
    bool started_ = false;
};
#endif

// A shell script standing in for TavrinPlayer: writes its arguments, the line it reads from
// standard input and its working directory to a file, one per line.
class FakeConsole {
  public:
    explicit FakeConsole(const QString& dir)
        : program_(dir + "/TavrinPlayer"), out_(dir + "/console.out") {
        QFile script(program_);
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                    "  IFS= read -r line; printf 'stdin=%s\\n' \"$line\"\n"
                                    "  printf 'cwd=%s\\n' \"$(pwd)\"; } > '%1.tmp'\n"
                                    "mv '%1.tmp' '%1'\n")
                         .arg(out_)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString& program() const { return program_; }
    bool ran() const { return QFile::exists(out_); }
    QStringList lines() const {
        QFile file(out_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void reset() const { QFile::remove(out_); }

  private:
    QString program_;
    QString out_;
};

struct RecordedBox {
    ui::BoxRequest request;
    QStringList state;  // whatever the test's snapshot function returned at that moment
};

// Records boxes and answers each with OK (or Yes). snapshot() is called when a box appears.
class BoxRecorder {
  public:
    explicit BoxRecorder(std::function<QStringList()> snapshot = {})
        : snapshot_(std::move(snapshot)) {
        ui::SetBoxResponder([this](const ui::BoxRequest& request) {
            boxes.push_back({request, snapshot_ ? snapshot_() : QStringList()});
            return request.buttons == ui::BoxButtons::YesNo ? ui::BoxAnswer::Yes
                                                            : ui::BoxAnswer::Ok;
        });
    }
    ~BoxRecorder() { ui::SetBoxResponder({}); }
    void setSnapshot(std::function<QStringList()> snapshot) { snapshot_ = std::move(snapshot); }
    QStringList texts() const {
        QStringList out;
        for (const RecordedBox& box : boxes) out << box.request.text;
        return out;
    }
    std::vector<RecordedBox> boxes;

  private:
    std::function<QStringList()> snapshot_;
};

}  // namespace tavrin::test
