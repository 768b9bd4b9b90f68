// The host list's threads on a workstation with two links on two separate LANs (scripts/lanrig
// --lans 2: eth0 on 10.77/16, eth1 on 10.78/16, hosts alternating, no default route and no
// route for 255.255.255.255). The loops run with the program's waits.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "hostlist/host_list.h"
#include "hostlist/host_loops.h"
#include "tests/hostlist/stdout_capture.h"
#include "tests/support/rig_inside.h"
#include "tests/support/scratch.h"

using namespace tavrin::hostlist;

namespace {

// The rig's hosts on LAN lan (1 or 2), sorted.
std::vector<std::string> HostsOf(int lan) {
    const QStringList hosts =
        qEnvironmentVariable("TAVRIN_RIG_HOSTS").split(' ', Qt::SkipEmptyParts);
    const QStringList lans =
        qEnvironmentVariable("TAVRIN_RIG_HOST_LANS").split(' ', Qt::SkipEmptyParts);
    std::vector<std::string> out;
    for (int i = 0; i < hosts.size() && i < lans.size(); ++i) {
        if (lan == 0 || lans[i].toInt() == lan) out.push_back(hosts[i].toStdString());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// One discovery cycle with the program's 3000 ms wait; the pause outlasts the test, so every
// host listed answered the first probe. Returns what was printed.
std::string OneCycle(DeviceList& list) {
    StdoutCapture out;
    {
        LoopPeriods periods;
        periods.discoveryPauseMs = 600000;
        std::jthread loop([&](std::stop_token stop) { DiscoveryLoop(stop, list, periods); });
        std::this_thread::sleep_for(std::chrono::milliseconds(periods.discoveryWaitMs + 300));
    }
    return out.Take();
}

}  // namespace

class SearcherLinksRigTest : public QObject {
    Q_OBJECT
    tavrin::test::ScopedEnv config_{"TAVRIN_CONFIG", "/nonexistent/tavrin.conf"};
    tavrin::test::ScopedEnv interfaces_{"TAVRIN_INTERFACES", nullptr};
  private slots:
    void initTestCase() {
        QCOMPARE(HostsOf(1).size(), std::size_t(2));
        QCOMPARE(HostsOf(2).size(), std::size_t(2));
    }
    void cleanup() { interfaces_.Set(nullptr); }

    void bothLansListedInTheFirstCycleAndKeptAlive() {
        DeviceList list;
        const std::string printed = OneCycle(list);
        QCOMPARE(Sorted(list.Addresses()), HostsOf(0));
        for (const std::string& h : HostsOf(0))
            QVERIFY(printed.find("Add new device:" + h + "\n") != std::string::npos);
        // A liveness pass (program's wait) asks each by broadcast on both links; all stay.
        QCOMPARE(LivenessPass({}, list, 3000), 0);
        QCOMPARE(Sorted(list.Addresses()), HostsOf(0));
    }

    void interfacesSettingKeepsToTheLinksNamed_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("lan");  // 0: every host
        QTest::newRow("eth0") << QStringLiteral("eth0") << 1;
        QTest::newRow("eth1") << QStringLiteral("eth1") << 2;
        QTest::newRow("both") << QStringLiteral("eth1, eth0") << 0;
        QTest::newRow("empty: all") << QString() << 0;
    }
    void interfacesSettingKeepsToTheLinksNamed() {
        QFETCH(QString, setting);
        QFETCH(int, lan);
        interfaces_.Set(setting.toStdString());
        DeviceList list;
        OneCycle(list);
        QCOMPARE(Sorted(list.Addresses()), HostsOf(lan));
    }

    void configFileNamesTheLink() {
        const QString path = qEnvironmentVariable("TAVRIN_RIG_DIR") + "/links.conf";
        std::ofstream(path.toStdString()) << "# the recording LAN only\ninterfaces = eth1\n";
        config_.Set(path.toStdString());
        DeviceList list;
        OneCycle(list);
        config_.Set("/nonexistent/tavrin.conf");
        QCOMPARE(Sorted(list.Addresses()), HostsOf(2));
        // A host of the other LAN is not asked there, so a pass removes it.
        list.AddDevice(HostsOf(1).front());
        interfaces_.Set("eth1");
        QCOMPARE(LivenessPass({}, list, 1000), 1);
        QCOMPARE(Sorted(list.Addresses()), HostsOf(2));
    }

    // Last but one (the next needs no host): host 1 is replaced by a machine answering the probe
    // with 5000 valid replies from made-up addresses of LAN 1.
    void floodIsCappedAndSaidOncePerCycle() {
#ifndef TAVRIN_REPLY_FLOOD
        QSKIP("built without the benchmarks' udp_reply_flood");
#else
        const QByteArray ctl = qgetenv("TAVRIN_RIG_CTL");
        QCOMPARE(std::system(("'" + ctl + "' stop 1").constData()), 0);
        const std::string flood = "'" + ctl.toStdString() +
                                  "' exec 1 '" TAVRIN_REPLY_FLOOD
                                  "' 5000 1 10.77.100.1 >/dev/null 2>&1 &";
        QCOMPARE(std::system(flood.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it listens
        DeviceList list;
        const std::string printed = OneCycle(list);
        QCOMPARE(list.size(), kMaxDevices);
        std::size_t added = 0, full = 0;
        for (std::size_t at = 0; (at = printed.find("Add new device:", at)) != std::string::npos;
             ++at)
            ++added;
        for (std::size_t at = 0; (at = printed.find("Host list full", at)) != std::string::npos;
             ++at)
            ++full;
        QCOMPARE(added, kMaxDevices);
        QCOMPARE(full, std::size_t(1));
#endif
    }

    void noUsableInterfaceSaysSoOncePerCycle() {
        interfaces_.Set("nosuch0");
        DeviceList list;
        const QString printed = QString::fromStdString(OneCycle(list));
        QCOMPARE(list.size(), std::size_t(0));
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY2(printed.startsWith("No network interface to broadcast on") &&
                     printed.contains("nosuch0"),
                 qPrintable(printed));
    }

    // The owner hears of an outage once and of its end once, however many cycles it lasts.
    void interfaceNoticeOnEachChangeOnly() {
        const std::string path = qEnvironmentVariable("TAVRIN_RIG_DIR").toStdString() + "/if.conf";
        const auto name = [&](const char* interfaces) {
            std::ofstream(path + ".new") << "interfaces = " << interfaces << "\n";
            std::filesystem::rename(path + ".new", path);  // whole, for the loop's reads
        };
        name("nosuch0");
        config_.Set(path);
        std::mutex mutex;
        std::vector<bool> notices;
        DeviceList list;
        StdoutCapture out;
        {
            LoopPeriods periods;
            periods.discoveryWaitMs = 100;
            periods.discoveryPauseMs = 100;
            std::jthread loop([&](std::stop_token stop) {
                DiscoveryLoop(stop, list, periods, [&](bool usable) {
                    const std::lock_guard lock(mutex);
                    notices.push_back(usable);
                });
            });
            // A config file's text counts within two seconds of a change.
            const auto phase = std::chrono::milliseconds(3500);
            std::this_thread::sleep_for(phase);
            name("eth0");
            std::this_thread::sleep_for(phase);
            name("nosuch0");
            std::this_thread::sleep_for(phase);
        }
        config_.Set("/nonexistent/tavrin.conf");
        const std::lock_guard lock(mutex);
        QCOMPARE(notices, (std::vector<bool>{false, true, false}));
    }
};

int main(int argc, char** argv) {
    if (!tavrin::test::InsideRig() || qEnvironmentVariableIsEmpty("TAVRIN_RIG_HOST_LANS")) {
        std::fprintf(stderr, "skipped: runs inside scripts/lanrig --lans 2\n");
        return 77;
    }
    QCoreApplication app(argc, argv);
    SearcherLinksRigTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "rig_links_test.moc"
