// The browser window's proxy against another local user (nobody, through setpriv): it finds
// the proxy's port and asks it for a tunnel and requests to the window's host, without the
// console's credentials or with guessed ones, while 100 connections of its own trickle one byte
// a second. Nothing of it reaches the host, and a window opened meanwhile loads its page at
// once. In a network namespace of its own (root), so that only this test's sockets are there.

#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "console/browser/browser_dialog.h"
#include "console/browser/web_view.h"
#include "tests/console/dialogs_test_support.h"
#include "tests/console/hostile_web_servers.h"
#include "tests/support/qt_test_main.h"

using namespace tavrin;
using namespace tavrin::console;
using namespace tavrin::test;

namespace {

int Loads(const HostilePageHost& host) {
    return static_cast<int>(host.requests().filter(QStringLiteral(" /ran-page")).size());
}

// "key=value ..." of the attacker's last line.
QMap<QString, int> Summary(const QByteArray& output) {
    QMap<QString, int> out;
    const QList<QByteArray> lines = output.trimmed().split('\n');
    for (const QByteArray& pair : lines.last().split(' ')) {
        const QList<QByteArray> kv = pair.split('=');
        if (kv.size() == 2) out[QString::fromLatin1(kv[0])] = kv[1].toInt();
    }
    return out;
}

}  // namespace

class BrowserProxyAttackTest : public QObject {
    Q_OBJECT
  private slots:
    void anotherUserNeitherTunnelsNorDelaysTheWindow();
};

void BrowserProxyAttackTest::anotherUserNeitherTunnelsNorDelaysTheWindow() {
    HostBoundProxy* proxy = HostBoundProxy::Current();
    QVERIFY(proxy != nullptr && proxy->port() != 0);
    const QString hostAddress = FreeLoopbackAddress();
    const int port = TestHttpPort();
    HostilePageHost host;
    QVERIFY(host.listen(hostAddress, port));
    host.setPage(QStringLiteral("/page.htm"),
                 "<!doctype html><body>page<script>fetch('/ran-page');</script>");
    auto main = MainWindowFor(hostAddress);
    main->state().browserPage = "page.htm";

    // The engine started once, and a window that has come and gone.
    QPointer<WebBrowerDlg> first = new WebBrowerDlg(main.get());
    first->show();
    QTRY_COMPARE_WITH_TIMEOUT(Loads(host), 1, 30000);
    delete first.data();
    QTRY_VERIFY_WITH_TIMEOUT(!proxy->Allows(hostAddress.toStdString(), port), 5000);

    QPointer<WebBrowerDlg> open = new WebBrowerDlg(main.get());
    open->show();
    QTRY_COMPARE_WITH_TIMEOUT(Loads(host), 2, 10000);
    QVERIFY(proxy->Allows(hostAddress.toStdString(), port));  // a window is open on the host

    QProcess attacker;
    attacker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    attacker.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral(TAVRIN_PROXY_ATTACKER),
                    QString::number(proxy->port()),
                    hostAddress + QLatin1Char(':') + QString::number(port), QStringLiteral("8")});
    QByteArray output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += attacker.readAllStandardOutput()).contains("holding 100"),
                              output.constData(), 10000);

    // With every slow connection in place: another window, its first request answered 407
    // and asked again with the credentials.
    QElapsedTimer loading;
    loading.start();
    QPointer<WebBrowerDlg> second = new WebBrowerDlg(main.get());
    second->show();
    QTRY_COMPARE_WITH_TIMEOUT(Loads(host), 3, 10000);
    const qint64 loadMs = loading.elapsed();

    QTRY_VERIFY_WITH_TIMEOUT(attacker.state() == QProcess::NotRunning, 20000);
    output += attacker.readAllStandardOutput();
    const QMap<QString, int> got = Summary(output);
    qInfo("attacker: %s; the window under attack loaded in %lld ms", output.trimmed().constData(),
          loadMs);
    QCOMPARE(attacker.exitCode(), 0);
    // The attack ran: all its slow connections at once, and many ways in asked for.
    QCOMPARE(got.value(QStringLiteral("most")), 100);
    QVERIFY(got.value(QStringLiteral("probes")) >= 8);
    QCOMPARE(got.value(QStringLiteral("relayed")), 0);
    QCOMPARE(got.value(QStringLiteral("answered407")), got.value(QStringLiteral("probes")));
    for (const QString& r : host.requests())
        QVERIFY2(!r.contains(QStringLiteral("attacker")), qPrintable(r));
    QVERIFY2(loadMs <= 2000, qPrintable(QString::number(loadMs)));
    delete open.data();
    delete second.data();
}

int main(int argc, char** argv) {
    if (!ListingFunctions(argc, argv)) {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "skipped: needs root for another user and a namespace\n");
            return 77;
        }
        if (std::system("ip link set lo up") != 0) return 1;
    }
    std::setlocale(LC_ALL, "");
    const auto webProxy = PrepareWebEngineForUser();
    QTemporaryDir registry;  // never the user's own settings: the engine's defaults
    qputenv("TAVRIN_REGISTRY_ROOT", registry.path().toLocal8Bit());
    QApplication app(argc, argv);
    BrowserProxyAttackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_proxy_attack_test.moc"
