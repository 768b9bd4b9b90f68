// The live preview on a real X display: libvlc plays into the video area's native window,
// 开始 / 停止 and their states, the message while playing, starts from another thread.
// A local H.264 file stands in for the host's stream (the address seam).

#include <vlc/vlc.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <thread>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "tests/console/console_test_support.h"
#include "tests/console/video_picture.h"

using namespace tavrin;
using namespace tavrin::console;
using tavrin::test::GrabVideo;
using tavrin::test::Spread;

class LivePreviewTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void startsAtInitialisationAndShowsThePicture();
    void stopThenStartOpensTheStreamAnew();
    void startWhilePlayingOnlyTellsSo();
    void stopWhenIdleOnlyResetsTheButtons();
    void noHostAddressNoPreview();
    void callsFromAnotherThreadRunOnTheUiThread();
    void fullScreenKeepsThePicture();
    void endedStreamComesBackByItself();
    void stopDuringRetriesEndsThem();
    void secondConsoleOpensBesideTheFirst();

  private:
    std::unique_ptr<CplayerGUIDlg> makeWindow(std::string host = "",
                                              const std::string& address = "");
    QTemporaryDir dir_;
    std::string clip_;
    std::string shortClip_;
};

void LivePreviewTest::initTestCase() {
    QVERIFY(CplayerGUIDlg::PreviewDisplayAvailable());
    const QString clip = dir_.filePath(QStringLiteral("clip.mp4"));
    const int rc = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "60",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip});
    QCOMPARE(rc, 0);
    clip_ = QUrl::fromLocalFile(clip).toString().toStdString();
    // A stream that ends soon, as one whose host goes away.
    const QString shortClip = dir_.filePath(QStringLiteral("short.mp4"));
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {"-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p", shortClip}),
             0);
    shortClip_ = QUrl::fromLocalFile(shortClip).toString().toStdString();
}

std::unique_ptr<CplayerGUIDlg> LivePreviewTest::makeWindow(std::string host,
                                                           const std::string& address) {
    if (host.empty()) host = test::FreeLoopbackAddress().toStdString();
    ConsoleSeams seams;
    seams.previewAddress = address.empty() ? clip_ : address;
    auto w = std::make_unique<CplayerGUIDlg>(HostLogin{host, "admin", "123456", 0}, seams);
    w->show();
    return w;
}

void LivePreviewTest::startsAtInitialisationAndShowsThePicture() {
    test::BoxRecorder boxes;
    auto w = makeWindow();
    QCOMPARE(w->state().playing, 1);
    QVERIFY(w->state().previewPlayer != nullptr);
    QVERIFY(!ui::FindControl(w.get(), IDC_START)->isEnabled());
    QVERIFY(ui::FindControl(w.get(), IDC_STOP)->isEnabled());
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(*w)) > 60, 20000);
    const QString artifacts = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    GrabVideo(*w).save(artifacts + QStringLiteral("/console-preview-local-file.png"));
    QVERIFY(boxes.boxes.empty());
}

void LivePreviewTest::stopThenStartOpensTheStreamAnew() {
    auto w = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    ui::Control<QPushButton>(w.get(), IDC_STOP)->click();
    QCOMPARE(w->state().playing, 0);
    QVERIFY(w->state().previewPlayer == nullptr);
    QVERIFY(ui::FindControl(w.get(), IDC_START)->isEnabled());
    QVERIFY(!ui::FindControl(w.get(), IDC_STOP)->isEnabled());

    ui::Control<QPushButton>(w.get(), IDC_START)->click();
    QCOMPARE(w->state().playing, 1);
    QVERIFY(w->state().previewPlayer != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_is_playing(w->state().previewPlayer), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(*w)) > 60, 20000);
}

void LivePreviewTest::startWhilePlayingOnlyTellsSo() {
    test::BoxRecorder boxes;
    auto w = makeWindow();
    libvlc_media_player_t* player = w->state().previewPlayer;
    w->StartPreview();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Media is playing now.")});
    QCOMPARE(w->state().previewPlayer, player);
    QCOMPARE(w->state().playing, 1);
}

void LivePreviewTest::stopWhenIdleOnlyResetsTheButtons() {
    auto w = makeWindow();
    w->StopPreview();
    ui::EnableControl(w.get(), IDC_START, false);
    ui::EnableControl(w.get(), IDC_STOP, true);
    w->StopPreview();
    QVERIFY(w->state().previewPlayer == nullptr);
    QVERIFY(ui::FindControl(w.get(), IDC_START)->isEnabled());
    QVERIFY(!ui::FindControl(w.get(), IDC_STOP)->isEnabled());
}

void LivePreviewTest::noHostAddressNoPreview() {
    test::BoxRecorder boxes;
    ConsoleSeams seams;  // the host's own address, which is empty
    CplayerGUIDlg w(HostLogin{"", "admin", "123456", 0}, seams);
    QCOMPARE(w.state().playing, 0);
    QVERIFY(w.state().previewPlayer == nullptr);
    QVERIFY(ui::FindControl(&w, IDC_START)->isEnabled());
    QVERIFY(boxes.boxes.empty());
}

void LivePreviewTest::callsFromAnotherThreadRunOnTheUiThread() {
    auto w = makeWindow();
    std::atomic<int> step{0};
    std::atomic<bool> stoppedWhileIdleSeen{false};
    std::thread worker([&] {
        w->StopPreview();
        stoppedWhileIdleSeen = w->state().playing == 0 && w->state().previewPlayer == nullptr;
        step = 1;
        w->StartPreview();
        step = 2;
    });
    QTRY_COMPARE_WITH_TIMEOUT(step.load(), 2, 20000);
    worker.join();
    QVERIFY(stoppedWhileIdleSeen.load());
    QCOMPARE(w->state().playing, 1);
    QVERIFY(!ui::FindControl(w.get(), IDC_START)->isEnabled());
}

void LivePreviewTest::fullScreenKeepsThePicture() {
    auto w = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const WId video = w->videoArea()->winId();
    libvlc_media_player_t* player = w->state().previewPlayer;
    ui::Control<QPushButton>(w.get(), IDC_FULLSCREEN)->click();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->videoArea()->winId(), video);
    QCOMPARE(w->videoArea()->pos(), QPoint(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(*w)) > 60, 20000);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->videoArea()->winId(), video);
    QCOMPARE(w->videoArea()->pos(), QPoint(10, 10));
    QCOMPARE(w->state().previewPlayer, player);
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(*w)) > 60, 20000);
}

// The stream ends while previewing: the video area says so, the buttons stay as they are, and
// the picture comes back by itself with a new player.
void LivePreviewTest::endedStreamComesBackByItself() {
    test::BoxRecorder boxes;
    auto w = makeWindow("", shortClip_);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(*w)) > 60, 20000);
    const QString waiting = QString::fromUtf8(CplayerGUIDlg::kReconnectingText);
    QTRY_COMPARE_WITH_TIMEOUT(w->videoArea()->text(), waiting, 10000);
    QVERIFY(w->reconnecting());
    QCOMPARE(w->state().playing, 1);
    QVERIFY(!ui::FindControl(w.get(), IDC_START)->isEnabled());
    QVERIFY(ui::FindControl(w.get(), IDC_STOP)->isEnabled());
    const QString artifacts = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    GrabVideo(*w).save(artifacts + QStringLiteral("/console-preview-reconnecting.png"));
    // The first attempt comes after 1 s; the clip then plays again.
    QTRY_VERIFY_WITH_TIMEOUT(!w->reconnecting(), 5000);
    QVERIFY(w->state().previewPlayer != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(*w)) > 60, 5000);
    QCOMPARE(w->videoArea()->text(), QString());
    QVERIFY(boxes.boxes.empty());
}

// A stream that keeps failing is tried again and again until 停止, and never after it.
void LivePreviewTest::stopDuringRetriesEndsThem() {
    const std::string missing =
        QUrl::fromLocalFile(dir_.filePath(QStringLiteral("none.mp4"))).toString().toStdString();
    auto w = makeWindow("", missing);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_VERIFY_WITH_TIMEOUT(w->reconnectAttempts() >= 2, 8000);
    QCOMPARE(w->state().playing, 1);
    ui::Control<QPushButton>(w.get(), IDC_STOP)->click();
    QCOMPARE(w->state().playing, 0);
    QVERIFY(w->state().previewPlayer == nullptr);
    QVERIFY(!w->reconnecting());
    QCOMPARE(w->videoArea()->text(), QString());
    QVERIFY(ui::FindControl(w.get(), IDC_START)->isEnabled());
    QTest::qWait(3000);  // past the next slot
    QVERIFY(w->state().previewPlayer == nullptr);
    QCOMPARE(w->reconnectAttempts(), 0);
    QCOMPARE(w->state().playing, 0);
}

// Two consoles of two hosts: each names its host, the second opens one slot down and right.
void LivePreviewTest::secondConsoleOpensBesideTheFirst() {
    const std::string a = test::FreeLoopbackAddress().toStdString();
    const std::string b = test::FreeLoopbackAddress().toStdString();
    CplayerGUIDlg first(HostLogin{a, "admin", "123456", 1}, ConsoleSeams{});
    first.PlaceForSlot(0);
    first.show();
    CplayerGUIDlg second(HostLogin{b, "admin", "123456", 1}, ConsoleSeams{});
    second.PlaceForSlot(1);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QCOMPARE(first.windowTitle(), QStringLiteral("Tavrin播放器 - ") + QString::fromStdString(a));
    QCOMPARE(second.windowTitle(), QStringLiteral("Tavrin播放器 - ") + QString::fromStdString(b));
    // The first centred on the bare X server (no frame), the second beside it.
    const QPoint off = first.geometry().center() - first.screen()->availableGeometry().center();
    QVERIFY2(off.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
    QTRY_COMPARE(second.pos() - first.pos(),
                 QPoint(CplayerGUIDlg::kSlotOffset, CplayerGUIDlg::kSlotOffset));
    const QString artifacts = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    first.screen()->grabWindow(0).save(artifacts + QStringLiteral("/console-two-consoles.png"));
}

QTEST_MAIN(LivePreviewTest)
#include "main_window_preview_test.moc"
