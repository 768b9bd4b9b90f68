// The console's UDP commands on a workstation with two links on two separate LANs
// (scripts/lanrig --lans 2, no default route, no route for 255.255.255.255): 出厂 reaches a
// host on the second link, and only through the links the interfaces setting allows.

#include <QFile>
#include <QPushButton>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "tests/console/console_test_support.h"
#include "tests/support/rig_inside.h"
#include "tests/support/scratch.h"

using namespace tavrin;
using namespace tavrin::console;

namespace {

// The host of LAN 2 (the rig alternates hosts over its LANs).
std::string SecondLinkHost() {
    const QStringList hosts =
        qEnvironmentVariable("TAVRIN_RIG_HOSTS").split(' ', Qt::SkipEmptyParts);
    const QStringList lans =
        qEnvironmentVariable("TAVRIN_RIG_HOST_LANS").split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i < hosts.size() && i < lans.size(); ++i) {
        if (lans[i] == QLatin1String("2")) return hosts[i].toStdString();
    }
    return {};
}

// How many factory-reset commands host i (1-based) logged.
int ResetsLogged(int i) {
    QFile log(QStringLiteral("%1/host-%2.log").arg(qEnvironmentVariable("TAVRIN_RIG_DIR")).arg(i));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromUtf8(log.readAll()).count(QStringLiteral(",reset web config")));
}

}  // namespace

class RigLinksConsoleTest : public QObject {
    Q_OBJECT
    test::ScopedEnv config_{"TAVRIN_CONFIG", "/nonexistent/tavrin.conf"};
    test::ScopedEnv interfaces_{"TAVRIN_INTERFACES", nullptr};
  private slots:
    void initTestCase() {
        QVERIFY2(test::InsideRig(), "run inside scripts/lanrig --lans 2");
        host_ = SecondLinkHost();
        QVERIFY2(!host_.empty(), "run inside scripts/lanrig --lans 2");
    }
    void cleanup() { interfaces_.Set(nullptr); }

    void factoryResetReachesTheSecondLink_data() {
        QTest::addColumn<QString>("interfaces");  // the setting; null: unset
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("reached");  // commands host 2 logged
        QTest::newRow("every link") << QString() << QStringLiteral("恢复出厂成功，请自行重启") << 1;
        QTest::newRow("second link")
            << QStringLiteral("eth1") << QStringLiteral("恢复出厂成功，请自行重启") << 1;
        QTest::newRow("first link only")
            << QStringLiteral("eth0") << QStringLiteral("设置失败") << 0;
        QTest::newRow("no usable link")
            << QStringLiteral("nosuch0") << QStringLiteral("设置失败") << 0;
    }
    void factoryResetReachesTheSecondLink() {
        QFETCH(QString, interfaces);
        QFETCH(QString, outcome);
        QFETCH(int, reached);
        if (!interfaces.isNull()) interfaces_.Set(interfaces.toStdString());
        const int before = ResetsLogged(2);
        test::BoxRecorder boxes;
        CplayerGUIDlg w(HostLogin{host_, "0", "0", 1});
        ui::Control<QPushButton>(&w, IDC_FACTORY)->click();
        QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("确认要恢复出厂设置？"), outcome}));
        QCOMPARE(ResetsLogged(2) - before, reached);
    }

  private:
    std::string host_;
};

QTEST_MAIN(RigLinksConsoleTest)
#include "rig_links_test.moc"
