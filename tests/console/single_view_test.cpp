// 单画面 walks the channels 0, 1, 2, 3, 0 over one process's run, failed requests included.
// Its own executable: the channel is process-wide and starts at 0.

#include <QPushButton>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "tests/console/console_test_support.h"

using namespace tavrin;
using namespace tavrin::console;

class SingleViewTest : public QObject {
    Q_OBJECT
  private slots:
    void channelsAdvanceWhateverTheOutcome();
};

void SingleViewTest::channelsAdvanceWhateverTheOutcome() {
    QCOMPARE(SingleViewChannel(), 0);
    test::BoxRecorder boxes;
    test::SimulatedHost host(test::FreeLoopbackAddress());
    ConsoleSeams seams;
    seams.httpPort = test::TestHttpPort();
    CplayerGUIDlg w(HostLogin{host.host(), "admin", "123456", 2}, seams);
    auto* single = ui::Control<QPushButton>(&w, IDC_SINGLE);

    const bool hostUp[] = {true, false, true, false, true};
    int failures = 0;
    for (bool up : hostUp) {
        if (up)
            QVERIFY(host.start());
        else
            host.stop();
        single->click();
        if (!up) ++failures;
        QCOMPARE(boxes.boxes.size(), std::size_t(failures));
    }
    // The host saw the presses it was up for: channels 0, 2 and 0.
    QCOMPARE(host.vbRequests(),
             (QStringList{"display_mode=0&channel_id=0", "display_mode=0&channel_id=2",
                          "display_mode=0&channel_id=0"}));
    QCOMPARE(boxes.texts(), (QStringList{"设置失败", "设置失败"}));
    QCOMPARE(SingleViewChannel(), 1);

    // A second window of the same process goes on from there.
    CplayerGUIDlg other(HostLogin{host.host(), "admin", "123456", 2}, seams);
    ui::Control<QPushButton>(&other, IDC_SINGLE)->click();
    QCOMPARE(host.vbRequests().last(), QStringLiteral("display_mode=0&channel_id=1"));
}

CONSOLE_TEST_MAIN(SingleViewTest)
#include "single_view_test.moc"
