#pragma once
// Test helpers for the login dialog beside the shared fixtures (simulated host, box recorder):
// a fake console that records how it was started.

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/box_recorder.h"

namespace tavrin::test {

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

}  // namespace tavrin::test
