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
#include "tests/support/host_fixture.h"
#include "tests/support/scripted_rtsp_host.h"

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
    void noticesReadOnTheBlack_data();
    void noticesReadOnTheBlack();
    void streamWithoutPictureIsNamed();
    void hostWithoutPictureIsNamed_data();
    void hostWithoutPictureIsNamed();
    void hostAwaySaysReconnecting();

  private:
    std::unique_ptr<CplayerGUIDlg> makeWindow(std::string host = "",
                                              const std::string& address = "");
    QTemporaryDir dir_;
    std::string clip_;
    std::string shortClip_;
    std::string soundOnly_;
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
    // A stream that opens and plays but carries no picture.
    const QString soundOnly = dir_.filePath(QStringLiteral("sound.mp4"));
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440",
                                "-t", "60", "-c:a", "aac", soundOnly}),
             0);
    soundOnly_ = QUrl::fromLocalFile(soundOnly).toString().toStdString();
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

// Every text the video area shows without a picture, as drawn on the X server: its brightest
// pixel against the black reads at WCAG AA (4.5:1) or better, in the dialog's font, and the
// whole text fits the area.
void LivePreviewTest::noticesReadOnTheBlack_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("reconnecting") << QString::fromUtf8(kReconnectingText);
    QTest::newRow("no picture") << QString::fromUtf8(kNoPictureText);
    QTest::newRow("no decoder") << QString::fromUtf8(kNoDecoderText);
    QTest::newRow("no video output") << QString::fromUtf8(kNoVideoOutputText);
}

void LivePreviewTest::noticesReadOnTheBlack() {
    QFETCH(QString, text);
    // Maintenance mode: no preview draws over the text.
    CplayerGUIDlg w(HostLogin{test::FreeLoopbackAddress().toStdString(), "0", "0", 1},
                    ConsoleSeams{});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineEdit* video = w.videoArea();
    QVERIFY(video->font().pointSizeF() >= w.font().pointSizeF());
    QVERIFY2(video->fontMetrics().horizontalAdvance(text) < video->width() - 8,
             qPrintable(QStringLiteral("%1 px of %2")
                            .arg(video->fontMetrics().horizontalAdvance(text))
                            .arg(video->width())));
    video->setAlignment(Qt::AlignCenter);
    video->setText(text);
    QImage shot;
    QColor brightest = Qt::black;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            shot = GrabVideo(w);
            brightest = Qt::black;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.lightness() > brightest.lightness()) brightest = c;
                }
            return brightest != Qt::black;
        }(),
        5000);
    const QColor background = shot.pixelColor(2, 2);
    QCOMPARE(background, QColor(Qt::black));
    const double ratio = test::ContrastRatio(brightest, background);
    qInfo("%s: text %s on %s, contrast %.2f:1", QTest::currentDataTag(),
          qPrintable(brightest.name()), qPrintable(background.name()), ratio);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    const QString artifacts = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    shot.save(artifacts + QStringLiteral("/console-notice-%1.png")
                              .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
}

// A stream that opens and plays without a picture: after the wait the video area says so, and
// the preview goes on (playing, 停止 enabled) as before.
void LivePreviewTest::streamWithoutPictureIsNamed() {
    test::BoxRecorder boxes;
    ConsoleSeams seams;
    seams.previewAddress = soundOnly_;
    seams.noPictureMs = 1500;
    CplayerGUIDlg w(HostLogin{test::FreeLoopbackAddress().toStdString(), "admin", "123456", 0},
                    seams);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_is_playing(w.state().previewPlayer), 10000);
    QCOMPARE(w.videoArea()->text(), QString());  // not before the wait
    const QString notice = QString::fromUtf8(kNoPictureText);
    QTRY_COMPARE_WITH_TIMEOUT(w.videoArea()->text(), notice, 5000);
    QCOMPARE(w.state().playing, 1);
    QVERIFY(ui::FindControl(&w, IDC_STOP)->isEnabled());
    QCOMPARE(w.previewProblem(), PreviewProblem::None);
    const QString artifacts = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    GrabVideo(w).save(artifacts + QStringLiteral("/console-preview-no-picture.png"));
    ui::Control<QPushButton>(&w, IDC_STOP)->click();
    QCOMPARE(w.videoArea()->text(), QString());
    QVERIFY(boxes.boxes.empty());
}

// An RTSP host that answers but sends no picture, through the project's plugin: a session
// whose H.264 video never brings a packet (the video area says so after the wait, and keeps
// saying so while the preview tries again), or one that offers no video at all (said at once).
void LivePreviewTest::hostWithoutPictureIsNamed_data() {
    QTest::addColumn<QString>("media");  // the session description's media lines
    QTest::addColumn<int>("withinMs");
    QTest::newRow("H.264 without packets")
        << "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
           "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkDxWhAAAADAEAAAAwDxYuS,"
           "aMuMsg==\r\na=control:trackID=0\r\n"
        << 6000;
    QTest::newRow("no video") << "m=audio 0 RTP/AVP 0\r\na=control:trackID=0\r\n" << 3000;
}

void LivePreviewTest::hostWithoutPictureIsNamed() {
    QFETCH(QString, media);
    QFETCH(int, withinMs);
    test::ScriptedRtspHost host(
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" +
            media.toStdString(),
        "");
    ConsoleSeams seams;
    seams.previewAddress = host.url();
    seams.noPictureMs = 1500;
    CplayerGUIDlg w(HostLogin{test::FreeLoopbackAddress().toStdString(), "admin", "123456", 0},
                    seams);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString notice = QString::fromUtf8(kNoPictureText);
    QTRY_COMPARE_WITH_TIMEOUT(w.videoArea()->text(), notice, withinMs);
    // Through the attempts that follow (the plugin ends a stream without media after 5 s).
    QStringList seen;
    for (int i = 0; i < 60; ++i) {
        QTest::qWait(100);
        if (w.videoArea()->text() != notice) seen << w.videoArea()->text();
    }
    QCOMPARE(seen, QStringList{});
    QCOMPARE(w.state().playing, 1);
    QVERIFY(w.reconnectAttempts() >= 1);
}

// The simulated host goes away while its picture shows (its process ends, as in a reboot):
// for as long as it is away the video area says the reconnecting, never that the host sends
// no picture (the failed attempts open nothing, however long they go).
void LivePreviewTest::hostAwaySaysReconnecting() {
    test::SimulatedHost host(test::FreeLoopbackAddress());
    QVERIFY(host.start());
    ConsoleSeams seams;
    seams.httpPort = test::TestHttpPort();
    seams.noPictureMs = 1500;
    CplayerGUIDlg w(HostLogin{host.address().toStdString(), "admin", "123456", 0}, seams);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(w)) > 60, 20000);
    host.stop();
    const QString waiting = QString::fromUtf8(kReconnectingText);
    QTRY_COMPARE_WITH_TIMEOUT(w.videoArea()->text(), waiting, 10000);
    QStringList seen;
    for (int i = 0; i < 80; ++i) {
        QTest::qWait(100);
        if (w.videoArea()->text() != waiting) seen << w.videoArea()->text();
    }
    QCOMPARE(seen, QStringList{});
    QVERIFY(w.reconnectAttempts() >= 3);
    QCOMPARE(w.state().playing, 1);
}

QTEST_MAIN(LivePreviewTest)
#include "main_window_preview_test.moc"
