// The real window inside the LAN rig, on a real X display, against a simulated host on its
// real ports: the live picture from the host's RTSP stream, 停止 and 开始, a recording started
// from outside seen by the poller at its real interval, and a UDP command by broadcast.
// Run by rig_console.py; the host's address comes from TAVRIN_RIG_HOSTS.

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "protocol/request_forms.h"
#include "tests/console/console_test_support.h"
#include "tests/console/video_picture.h"
#include "tests/support/rig_inside.h"

using namespace tavrin;
using namespace tavrin::console;
using tavrin::test::GrabVideo;
using tavrin::test::Spread;

namespace {

void Keep(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name);
}

}  // namespace

class RigConsoleTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void livePictureStopAndStart();
    void recordingStartedOutsideTurnsTheCaption();
    void factoryResetByBroadcast();

  private:
    std::string host_;
};

void RigConsoleTest::initTestCase() {
    QVERIFY2(tavrin::test::InsideRig(), "run inside scripts/lanrig");
    host_ = qEnvironmentVariable("TAVRIN_RIG_HOSTS").section(QLatin1Char(' '), 0, 0).toStdString();
    QVERIFY2(!host_.empty(), "run inside scripts/lanrig");
    QVERIFY(CplayerGUIDlg::PreviewDisplayAvailable());
}

void RigConsoleTest::livePictureStopAndStart() {
    test::BoxRecorder boxes;
    CplayerGUIDlg w(HostLogin{host_, "admin", "123456", 0});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.state().playing, 1);
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(w)) > 60, 30000);
    Keep(GrabVideo(w), QStringLiteral("console-rig-live-picture.png"));
    Keep(w.screen()->grabWindow(w.winId()).toImage(), QStringLiteral("console-rig-window.png"));

    ui::Control<QPushButton>(&w, IDC_STOP)->click();
    QCOMPARE(w.state().playing, 0);
    QVERIFY(w.state().previewPlayer == nullptr);
    ui::Control<QPushButton>(&w, IDC_START)->click();
    QCOMPARE(w.state().playing, 1);
    QTRY_VERIFY_WITH_TIMEOUT(Spread(GrabVideo(w)) > 60, 30000);
    Keep(GrabVideo(w), QStringLiteral("console-rig-after-restart.png"));
    QVERIFY(boxes.boxes.empty());
}

void RigConsoleTest::recordingStartedOutsideTurnsTheCaption() {
    CplayerGUIDlg w(HostLogin{host_, "admin", "123456", 0});
    QCOMPARE(ui::ControlText(&w, IDC_RECORD), QStringLiteral("开始录制"));
    // Let the first poll (status 0) go by, then start recording from outside the console.
    QTest::qWait(1000);
    std::string tail;
    QCOMPARE(SetParamWithReply({"admin", "123456", host_}, "start_rc=1", tail), 0);
    // The poller asks every 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(ui::ControlText(&w, IDC_RECORD), QStringLiteral("停止录制"), 7000);
    QCOMPARE(w.state().alarmStatus.load() & 0x10, 0x10);
    QCOMPARE(SetParamWithReply({"admin", "123456", host_}, "start_rc=0", tail), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ui::ControlText(&w, IDC_RECORD), QStringLiteral("开始录制"), 7000);
}

void RigConsoleTest::factoryResetByBroadcast() {
    test::BoxRecorder boxes;
    CplayerGUIDlg w(HostLogin{host_, "0", "0", 1});
    ui::Control<QPushButton>(&w, IDC_FACTORY)->click();
    QCOMPARE(boxes.texts(), (QStringList{"确认要恢复出厂设置？", "恢复出厂成功，请自行重启"}));
}

QTEST_MAIN(RigConsoleTest)
#include "rig_console_test.moc"
