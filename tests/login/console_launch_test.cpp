// Starting the console: lookup, argument vector, standard input, detachment.
#include "login/console_launch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>

using namespace tavrin::login;

namespace {

// ASSERT_TRUE returns from this helper only, so a test goes on after a failed open and fails later
// on what it then misses. The mode is applied after the text is written, because some callers ask
// for a file without write permission.
void WriteFile(const QString& path, const QByteArray& text, QFile::Permissions mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(mode);
}

const QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Waits (bounded) for a file a detached child writes.
QStringList ReadWhenThere(const QString& path) {
    // 500 rounds of 10 ms give the child about five seconds. Existence is enough to wait for only
    // because the scripts write to a .tmp name and rename it at the end; a script writing straight
    // to the path could be read half done.
    for (int i = 0; i < 500 && !QFile::exists(path); ++i) QThread::msleep(10);
    QFile f(path);
    // A child that never wrote its file gives an empty list, which no caller expects, so the
    // time-out shows up as a failed comparison.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Both "beside" flags describe the same file name in the same directory, so a case may set at most
// one of them.
struct LookupCase {
    const char* name;
    bool besideExecutable;
    bool besideNotExecutable;
    bool onPath;
    const char* found;  // "app", "path" or ""
};

class ConsoleLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(ConsoleLookup, BesideTheSearcherFirstThenPath) {
    const LookupCase& c = GetParam();
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("app");
    // bin1 stays empty in every case, so a hit in bin2 also shows that the search goes on past the
    // first PATH entry.
    QDir(dir.path()).mkpath("bin1");
    QDir(dir.path()).mkpath("bin2");
    const QString app = dir.filePath("app"), bin2 = dir.filePath("bin2");
    if (c.besideExecutable) WriteFile(app + "/TavrinPlayer", "#!/bin/sh\n", kExec);
    if (c.besideNotExecutable) WriteFile(app + "/TavrinPlayer", "#!/bin/sh\n", QFile::ReadOwner);
    if (c.onPath) WriteFile(bin2 + "/TavrinPlayer", "#!/bin/sh\n", kExec);
    const QString expected = QString(c.found) == "app"    ? app + "/TavrinPlayer"
                             : QString(c.found) == "path" ? bin2 + "/TavrinPlayer"
                                                          : QString();
    // A null QString turns into "", so the "nowhere" case compares equal whether the lookup
    // returns a null or an empty string.
    EXPECT_EQ(FindConsoleProgram(app, dir.filePath("bin1") + ":" + bin2).toStdString(),
              expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleLookup,
                         testing::Values(LookupCase{"beside", true, false, true, "app"},
                                         LookupCase{"onlyPath", false, false, true, "path"},
                                         LookupCase{"besideNotExecutable", false, true, true,
                                                    "path"},
                                         LookupCase{"nowhere", false, false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartDetachedProcess, ArgumentsStayWholeAndTheSecretGoesToStdin) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    // The script records the argument count, each argument, the first line of standard input and
    // its directory. QString::arg replaces only the %1 marks; the %s of the shell's printf passes
    // through untouched.
    WriteFile(
        dir.filePath("console"),
        QString("#!/bin/sh\n{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf 'arg=%s\\n' "
                "\"$a\"; done; IFS= read -r l; printf 'stdin=%s\\n' \"$l\"; "
                "printf 'cwd=%s\\n' \"$(pwd)\"; } > '%1.tmp'; mv '%1.tmp' '%1'\n")
            .arg(out)
            .toUtf8(),
        kExec);
    const tavrin::Secret secret = "p w\"d '1'";
    // The arguments hold a blank, quotes and an empty string. Joining and splitting them again
    // anywhere on the way would change argc from 5 or drop the empty one.
    ASSERT_TRUE(StartDetachedProcess(dir.filePath("console"),
                                     {"10.0.0.5", "user name \"q\"", "-", "0", ""}, &secret));
    EXPECT_EQ(ReadWhenThere(out),
              (QStringList{"argc=5", "arg=10.0.0.5", "arg=user name \"q\"", "arg=-", "arg=0",
                           "arg=", "stdin=p w\"d '1'", "cwd=" + QDir::currentPath()}));
    // Nobody has to wait for the console: it is not our child.
    errno = 0;
    // -1 with ECHILD means that no child exists at all: a running child would give 0, a finished
    // one not yet collected its process id. errno is cleared first so that an older value cannot
    // pass the check.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetachedProcess, WithoutASecretStdinIsEmpty) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    // read fails only at end of input, so "eof" tells a closed or empty input from one that
    // delivers an empty line. If the input stayed open with nothing in it, read would block and
    // the file would never appear.
    WriteFile(dir.filePath("console"),
              QString("#!/bin/sh\nif IFS= read -r l; then r=line; else r=eof; fi; echo \"$r\" > "
                      "'%1.tmp'; mv '%1.tmp' '%1'\n")
                  .arg(out)
                  .toUtf8(),
              kExec);
    ASSERT_TRUE(StartDetachedProcess(dir.filePath("console"), {"a"}, nullptr));
    EXPECT_EQ(ReadWhenThere(out), QStringList{"eof"});
}

TEST(StartDetachedProcess, ReportsWhatCannotStart) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("not-executable"), "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);
    // The mode of this file allows execution; the start fails only when the system looks for the
    // interpreter. The failure therefore has to come back from the attempt itself, not from a look
    // at the permissions.
    WriteFile(dir.filePath("bad-interpreter"), "#!/nonexistent/sh\n", kExec);
    const tavrin::Secret secret = "x";
    EXPECT_FALSE(StartDetachedProcess(dir.filePath("missing"), {}, &secret));
    EXPECT_FALSE(StartDetachedProcess(dir.filePath("not-executable"), {}, nullptr));
    EXPECT_FALSE(StartDetachedProcess(dir.filePath("bad-interpreter"), {}, &secret));
    EXPECT_FALSE(StartDetachedProcess(QString(), {}, nullptr));
    EXPECT_FALSE(StartDetachedProcess(dir.path(), {}, nullptr));  // a directory
}

TEST(StartDetachedProcess, AConsoleThatNeverReadsDoesNotHurt) {
    // The program can end before the secret is written. Writing to a pipe that nobody reads raises
    // SIGPIPE, whose default action would end the whole test program.
    const tavrin::Secret secret(std::string(1000, 's'));
    EXPECT_TRUE(StartDetachedProcess("/bin/true", {}, &secret));
}
