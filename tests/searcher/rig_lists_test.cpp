// The host list's threads against simulated hosts in a LAN rig (scripts/lanrig runs this
// binary in the workstation namespace). Host 3 always answers normally; hosts 1 and 2 are
// restarted with the faults a case needs. Periods are shortened; the algorithms are the
// program's.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "hostlist/host_list.h"
#include "hostlist/host_loops.h"
#include "searcher/main_window.h"
#include "tests/hostlist/stdout_capture.h"
#include "tests/support/rig_inside.h"
#include "tests/support/scratch.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"

using namespace tavrin;
using namespace tavrin::searcher;
using namespace tavrin::hostlist;

namespace {

QStringList Hosts() {
    return QString::fromLocal8Bit(qgetenv("TAVRIN_RIG_HOSTS")).split(' ', Qt::SkipEmptyParts);
}

// Restarts host i (1-based) with args; returns when it listens again.
bool RestartHost(int i, const QString& args) {
    const QByteArray ctl = qgetenv("TAVRIN_RIG_CTL");
    const QString command = QStringLiteral("'%1' stop %2 && '%1' start %2 %3")
                                .arg(QString::fromLocal8Bit(ctl))
                                .arg(i)
                                .arg(args);
    return std::system(command.toLocal8Bit().constData()) == 0;
}

// How many discovery replies host i (1-based) has logged sending so far.
int InfoAnswers(int i) {
    QFile log(QStringLiteral("%1/host-%2.log").arg(qEnvironmentVariable("TAVRIN_RIG_DIR")).arg(i));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression info(QStringLiteral("\"answer\"\\s*:\\s*\"info\""));
    return int(QString::fromLatin1(log.readAll()).count(info));
}

std::vector<std::string> Strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// The diagnostic line for a datagram whose text is `text`, as a pattern: the byte count is the
// text's, or one more when the host sends the terminating zero byte too.
QString Line(const QString& sender, const QString& text) {
    return QRegularExpression::escape(QStringLiteral("IPNCDeviceVerifyTimeouts:%1:").arg(sender)) +
           QStringLiteral("(%1|%2)").arg(text.size()).arg(text.size() + 1) +
           QRegularExpression::escape(QStringLiteral(":%1\n").arg(text));
}
const QString kTimeoutLine =
    QRegularExpression::escape("IPNCDeviceVerifyTimeouts:255.255.255.255:-1:\n");

bool Matches(const QString& text, const QString& pattern) {
    return QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"))
        .match(text)
        .hasMatch();
}

}  // namespace

class SearcherRigTest : public QObject {
    Q_OBJECT
    QStringList hosts_;
    QString faulty_[2];  // the arguments hosts 1 and 2 run with now
    test::ScratchDir scratch_{"rig-searcher"};
    const std::string base_ = scratch_.str();
    test::ScopedEnv registryRoot_{"TAVRIN_REGISTRY_ROOT", base_ + "/registry"};
    test::ScopedEnv keyFile_{"TAVRIN_CREDENTIAL_KEY_FILE", base_ + "/key"};

    void HostsRunWith(const QString& one, const QString& two) {
        const QString wanted[2] = {one, two};
        for (int i = 0; i < 2; ++i) {
            if (faulty_[i] == wanted[i]) continue;
            QVERIFY2(RestartHost(i + 1, wanted[i]), "host restart");
            faulty_[i] = wanted[i];
        }
    }

  private slots:
    void initTestCase() {
        hosts_ = Hosts();
        QCOMPARE(hosts_.size(), 3);
        std::ofstream(base_ + "/key") << "0123456789abcdef";
        QFile::setPermissions(QString::fromStdString(base_ + "/key"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ui::SetBoxResponder([](const ui::BoxRequest&) { return ui::BoxAnswer::Ok; });
    }
    void cleanupTestCase() { ui::SetBoxResponder({}); }
    void init() { ClearDevices(); }

    void everyHostOfOneCycleIsAdded() {
        HostsRunWith({}, {});
        DeviceList list;
        StdoutCapture out;
        {
            // One cycle only: the pause outlasts the test.
            LoopPeriods periods;
            periods.discoveryWaitMs = 1500;
            periods.discoveryPauseMs = 600000;
            std::jthread loop([&](std::stop_token stop) { DiscoveryLoop(stop, list, periods); });
            QTRY_COMPARE_WITH_TIMEOUT(list.size(), std::size_t(3), 10000);
        }
        auto addresses = list.Addresses();
        std::sort(addresses.begin(), addresses.end());
        auto expected = Strings(hosts_);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(addresses, expected);
        const QString printed = QString::fromStdString(out.Take());
        for (const QString& h : hosts_) {
            QCOMPARE(printed.count(QStringLiteral("Add new device:%1\n").arg(h)), 1);
        }
    }

    void repliesOfOtherLengthsAddNothing() {
        HostsRunWith(QStringLiteral("--udp-reply-size 87"), QStringLiteral("--udp-reply-size 89"));
        const int before[2] = {InfoAnswers(1), InfoAnswers(2)};
        DeviceList list;
        {
            LoopPeriods periods;
            periods.discoveryWaitMs = 1000;
            periods.discoveryPauseMs = 200;
            std::jthread loop([&](std::stop_token stop) { DiscoveryLoop(stop, list, periods); });
            QTRY_COMPARE_WITH_TIMEOUT(list.size(), std::size_t(1), 10000);
            // Several more cycles: hosts 1 and 2 answer each probe, and never count.
            QTest::qWait(3000);
        }
        QCOMPARE(list.Addresses(), Strings({hosts_[2]}));
        // They did answer, with replies one byte short or long.
        QVERIFY(InfoAnswers(1) > before[0]);
        QVERIFY(InfoAnswers(2) > before[1]);
    }

    void wrongAnswersAreRemovedAtThePass_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("printed");  // the line host 1's answer gives, %1 its address
        QTest::newRow("lower case")
            << QStringLiteral("--udp-lowercase") << QStringLiteral("%1:yes");
        QTest::newRow("silent") << QStringLiteral("--udp-silent") << QString();
    }
    void wrongAnswersAreRemovedAtThePass() {
        QFETCH(QString, fault);
        QFETCH(QString, printed);
        HostsRunWith(fault, {});
        DeviceList list;
        for (const QString& h : hosts_) list.AddDevice(h.toStdString());
        StdoutCapture out;
        const int removed = LivenessPass({}, list, 1000);
        const QString text = QString::fromStdString(out.Take());
        QCOMPARE(removed, 1);
        QCOMPARE(list.Addresses(), Strings({hosts_[1], hosts_[2]}));
        const QString one = hosts_[0], two = hosts_[1], three = hosts_[2];
        QString expected;
        if (!printed.isEmpty()) expected += Line(one, printed.arg(one));
        expected += kTimeoutLine + QStringLiteral("Delete node \n");
        expected += Line(two, two + ":YES") + Line(three, three + ":YES");
        QVERIFY2(Matches(text, expected), qPrintable(text));
    }

    void answerCountsOnlyFromTheHostAsked() {
        // Host 1 answers every question for any address from its own; host 2 is silent.
        HostsRunWith(QStringLiteral("--udp-impostor"), QStringLiteral("--udp-silent"));
        DeviceList list;
        for (const QString& h : hosts_) list.AddDevice(h.toStdString());
        StdoutCapture out;
        const int removed = LivenessPass({}, list, 1000);
        const QString text = QString::fromStdString(out.Take());
        QCOMPARE(removed, 1);
        QCOMPARE(list.Addresses(), Strings({hosts_[0], hosts_[2]}));
        // The impostor's answer for host 2 was read, and did not count.
        QVERIFY2(text.contains(QStringLiteral("IPNCDeviceVerifyTimeouts:%1:").arg(hosts_[0]) +
                               QString::number(hosts_[1].size() + 5) + ":" + hosts_[1] + ":YES\n"),
                 qPrintable(text));
    }

    void lateAnswerOfOneHostDoesNotRemoveAnother() {
        // Host 1 answers after its wait is over, while host 2 is asked; host 2 answers later
        // than that but within its own wait.
        HostsRunWith(QStringLiteral("--udp-late-ms 1500"), QStringLiteral("--udp-late-ms 700"));
        DeviceList list;
        for (const QString& h : hosts_) list.AddDevice(h.toStdString());
        StdoutCapture out;
        const int removed = LivenessPass({}, list, 1000);
        const QString text = QString::fromStdString(out.Take());
        QCOMPARE(removed, 1);
        QCOMPARE(list.Addresses(), Strings({hosts_[1], hosts_[2]}));
        const QString one = hosts_[0], two = hosts_[1];
        // Host 1's late answer was read during host 2's wait, and passed over.
        const QString expected = kTimeoutLine + QStringLiteral("Delete node \n") +
                                 Line(one, one + ":YES") + Line(two, two + ":YES") +
                                 Line(hosts_[2], hosts_[2] + ":YES");
        QVERIFY2(Matches(text, expected), qPrintable(text));
    }

    void windowClearsAndRediscovers() {
        HostsRunWith({}, {});
        LoopPeriods periods;
        periods.refreshMs = 100;
        periods.discoveryWaitMs = 500;
        periods.discoveryPauseMs = 300;
        periods.livenessPauseMs = 600000;
        CGuiCtrlPointDlg w(periods);
        QVERIFY(w.OnInitDialog());
        QTreeWidget* view = w.listView();
        QTRY_COMPARE_WITH_TIMEOUT(TheDeviceList().size(), std::size_t(3), 10000);
        QCOMPARE(view->topLevelItemCount(), 0);
        ui::Control<QPushButton>(&w, IDC_BTN_SEARCH)->click();
        QCOMPARE(view->topLevelItemCount(), 3);

        ui::Control<QPushButton>(&w, IDC_BTN_CLEAR)->click();
        QCOMPARE(view->topLevelItemCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(TheDeviceList().size(), std::size_t(3), 10000);
        QCOMPARE(view->topLevelItemCount(), 0);  // the view shows the list at its next fill
        ui::Control<QPushButton>(&w, IDC_BTN_SEARCH)->click();
        QCOMPARE(view->topLevelItemCount(), 3);
    }

    void autoRefreshFillsUntilSwitchedOff() {
        HostsRunWith({}, {});
        LoopPeriods periods;
        periods.refreshMs = 100;
        periods.discoveryWaitMs = 500;
        periods.discoveryPauseMs = 300;
        periods.livenessPauseMs = 600000;
        auto* w = new CGuiCtrlPointDlg(periods);
        QVERIFY(w->OnInitDialog());
        auto* toggle = ui::Control<QPushButton>(w, IDC_BTN_AUTOREFRESH);
        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("停止刷新"));
        QTRY_COMPARE_WITH_TIMEOUT(w->listView()->topLevelItemCount(), 3, 10000);
        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("自动刷新"));
        QCoreApplication::processEvents();  // a fill already handed over may still run
        ClearDevices();
        QTest::qWait(500);
        QCOMPARE(w->listView()->topLevelItemCount(), 3);  // the view keeps its last rows

        // Closing with fills under way: the threads are joined, queued fills dropped.
        toggle->click();
        w->close();
        QVERIFY(!w->threadsRunning());
        delete w;
        QTest::qWait(300);
    }
};

int main(int argc, char** argv) {
    if (!tavrin::test::InsideRig()) {
        std::fprintf(stderr, "skipped: runs inside scripts/lanrig\n");
        return 77;
    }
    QApplication app(argc, argv);
    SearcherRigTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "rig_lists_test.moc"
