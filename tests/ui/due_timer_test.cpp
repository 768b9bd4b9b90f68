// ui::DueTimer: a time already past fires at the next pass of the event loop, the last time
// armed wins, it never fires before its time, and a stopped timer or one whose owner went
// never calls.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <memory>

#include "ui/due_timer.h"

using tavrin::ui::DueTimer;
using Clock = DueTimer::Clock;
using namespace std::chrono_literals;

class DueTimerTest : public QObject {
    Q_OBJECT

  private slots:
    void pastTimeFiresOnTheNextPass() {
        QObject owner;
        int fired = 0;
        auto* timer = new DueTimer(&owner, [&] { ++fired; });
        timer->ArmAt(Clock::now() - 1h);
        QCOMPARE(fired, 0);  // not inside ArmAt
        QVERIFY(timer->armed());
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 1000);
        QVERIFY(!timer->armed());
        QTest::qWait(50);
        QCOMPARE(fired, 1);  // single shot
    }

    void lastArmWins_data() {
        QTest::addColumn<bool>("pastFirst");
        QTest::newRow("later replaces past") << true;
        QTest::newRow("past replaces later") << false;
    }
    void lastArmWins() {
        QFETCH(bool, pastFirst);
        QObject owner;
        int fired = 0;
        auto* timer = new DueTimer(&owner, [&] { ++fired; });
        const auto past = Clock::now() - 1s;
        const auto later = Clock::now() + 1h;
        timer->ArmAt(pastFirst ? past : later);
        timer->ArmAt(pastFirst ? later : past);
        QTest::qWait(100);
        QCOMPARE(fired, pastFirst ? 0 : 1);
        QCOMPARE(timer->armed(), pastFirst);
    }

    // Due times off whole milliseconds: a wait cut down to milliseconds fires early. Waited
    // for in an event loop of its own (QTest's waits sleep between passes: always late).
    void neverFiresBeforeItsTime() {
        QObject owner;
        QEventLoop loop;
        Clock::time_point firedAt;
        auto* timer = new DueTimer(&owner, [&] {
            firedAt = Clock::now();
            loop.quit();
        });
        for (int i = 0; i < 8; ++i) {
            const auto due = Clock::now() + 15ms + i * 120us;
            firedAt = {};
            timer->ArmAt(due);
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY(firedAt != Clock::time_point{});
            QVERIFY2(firedAt >= due,
                     qPrintable(QStringLiteral("%1 us early")
                                    .arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                             due - firedAt)
                                             .count())));
        }
    }

    void cancelledNeverFires_data() {
        QTest::addColumn<bool>("ownerGoes");
        QTest::newRow("Stop") << false;
        QTest::newRow("owner destroyed") << true;
    }
    void cancelledNeverFires() {
        QFETCH(bool, ownerGoes);
        auto owner = std::make_unique<QObject>();
        int fired = 0;
        auto* timer = new DueTimer(owner.get(), [&] { ++fired; });
        timer->ArmAt(Clock::now() - 1s);
        if (ownerGoes) {
            owner.reset();
        } else {
            timer->Stop();
            QVERIFY(!timer->armed());
        }
        QTest::qWait(100);
        QCOMPARE(fired, 0);
    }
};

QTEST_GUILESS_MAIN(DueTimerTest)
#include "due_timer_test.moc"
