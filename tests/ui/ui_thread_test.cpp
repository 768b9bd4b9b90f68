// ui::Post, ui::RunAndWait and ui::WindowLink: where calls run, what they return, and that a
// context going first drops the call without a deadlock.
#include <QCoreApplication>
#include <QPointer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "ui/ui_thread.h"

using tavrin::ui::WindowLink;

namespace {

// A worker thread that runs one call and records its outcome.
struct Worker {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> returned{false};
    std::jthread thread;

    template <typename Call>
    void Run(Call call) {
        thread = std::jthread([this, call]() mutable {
            started = true;
            returned = call();
            done = true;
        });
    }
};

}  // namespace

class UiThreadTest : public QObject {
    Q_OBJECT

  private slots:
    void onUiThreadRunsAtOnce_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("RunAndWait") << false;
        QTest::newRow("WindowLink") << true;
    }
    void onUiThreadRunsAtOnce() {
        QFETCH(bool, throughLink);
        QObject context;
        WindowLink link;
        int ran = 0;
        const bool result = throughLink ? link.RunAndWait([&] { ++ran; })
                                        : tavrin::ui::RunAndWait(&context, [&] { ++ran; });
        QVERIFY(result);
        QCOMPARE(ran, 1);  // before it returned, without the event loop
    }

    void fromWorkerRunsOnUiThread_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("RunAndWait") << false;
        QTest::newRow("WindowLink") << true;
    }
    void fromWorkerRunsOnUiThread() {
        QFETCH(bool, throughLink);
        QObject context;
        auto link = std::make_shared<WindowLink>();
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic<bool> ranBeforeReturn{false};
        Worker worker;
        worker.Run([&] {
            const auto fn = [&] { ranOn = QThread::currentThread(); };
            const bool result =
                throughLink ? link->RunAndWait(fn) : tavrin::ui::RunAndWait(&context, fn);
            ranBeforeReturn = ranOn.load() != nullptr;
            return result;
        });
        QTRY_VERIFY_WITH_TIMEOUT(worker.done, 10000);
        QVERIFY(worker.returned);
        QVERIFY(ranBeforeReturn);
        QCOMPARE(ranOn.load(), QThread::currentThread());
        link->Close();
    }

    void contextGoneBeforeItRuns_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("RunAndWait, context deleted") << false;
        QTest::newRow("WindowLink closed") << true;
    }
    void contextGoneBeforeItRuns() {
        QFETCH(bool, throughLink);
        auto* context = new QObject;
        auto link = std::make_shared<WindowLink>();
        std::atomic<bool> ran{false};
        Worker worker;
        worker.Run([&] {
            const auto fn = [&] { ran = true; };
            return throughLink ? link->RunAndWait(fn) : tavrin::ui::RunAndWait(context, fn);
        });
        // The call must have been made while the context lived; it is made at once after
        // the start, and no event is delivered here meanwhile.
        while (!worker.started) std::this_thread::yield();
        QThread::msleep(100);
        if (throughLink)
            link->Close();
        else
            delete context;
        // The worker is woken, not left waiting for a call that never comes.
        worker.thread.join();
        QVERIFY(worker.done);
        QVERIFY(!worker.returned);
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        if (throughLink) delete context;
    }

    void callsAfterCloseAreNotMade() {
        auto link = std::make_shared<WindowLink>();
        link->Close();
        QVERIFY(link->Closed());
        bool ran = false;
        Worker worker;
        worker.Run([&] {
            return link->RunAndWait([&] { ran = true; }) || link->Post([&] { ran = true; });
        });
        worker.thread.join();
        QVERIFY(!worker.returned);
        QVERIFY(!link->RunAndWait([&] { ran = true; }));  // on the UI thread too
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void postDroppedWhenContextGone_data() {
        QTest::addColumn<bool>("contextStays");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("context stays") << true << false;
        QTest::newRow("context deleted") << false << false;
        QTest::newRow("link stays open") << true << true;
        QTest::newRow("link closed") << false << true;
    }
    void postDroppedWhenContextGone() {
        QFETCH(bool, contextStays);
        QFETCH(bool, throughLink);
        auto* context = new QObject;
        auto link = std::make_shared<WindowLink>();
        std::atomic<int> ran{0};
        Worker worker;
        worker.Run([&] {
            if (throughLink) return link->Post([&] { ++ran; });
            tavrin::ui::Post(context, [&] { ++ran; });
            return true;
        });
        worker.thread.join();  // posted; nothing delivered yet
        QVERIFY(worker.returned);
        QCOMPARE(ran.load(), 0);  // fire and forget: never runs on the worker
        if (!contextStays) {
            if (throughLink)
                link->Close();
            else
                delete context;
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), contextStays ? 1 : 0);
        if (throughLink || contextStays) delete context;
        link->Close();
    }

    void closedFromInsideItsOwnCall() {
        auto link = std::make_shared<WindowLink>();
        int ran = 0;
        // Two calls queued; the first closes the link: the second is dropped, nothing breaks.
        QVERIFY(link->Post([&] {
            ++ran;
            link->Close();
        }));
        QVERIFY(link->Post([&] { ran += 10; }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(ran, 1);
        QVERIFY(link->Closed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the relay
    }
};

QTEST_MAIN(UiThreadTest)
#include "ui_thread_test.moc"
