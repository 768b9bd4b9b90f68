// The real window's preview of a simulated host's RTSP stream when libvlc lacks the modules a
// Debian package brings: the video area names the package instead of staying black. Run by
// preview_modules_test.sh, which hides VLC's own plugins in a mount namespace of its own and
// names the package that is missing (TAVRIN_TEST_MISSING_PACKAGE).

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "console/console_resources.h"
#include "console/main_window.h"
#include "tests/console/console_test_support.h"
#include "tests/console/video_picture.h"

using namespace tavrin;
using namespace tavrin::console;

class PreviewModulesTest : public QObject {
    Q_OBJECT
  private slots:
    void missingModuleIsNamed();
};

void PreviewModulesTest::missingModuleIsNamed() {
    const QByteArray missing = qgetenv("TAVRIN_TEST_MISSING_PACKAGE");
    QVERIFY2(missing == "vlc-plugin-base" || missing == "vlc-plugin-video-output",
             "run through preview_modules_test.sh");
    const bool noDecoder = missing == "vlc-plugin-base";
    test::SimulatedHost host(test::FreeLoopbackAddress());
    QVERIFY(host.start());
    test::BoxRecorder boxes;
    ConsoleSeams seams;
    seams.httpPort = test::TestHttpPort();
    CplayerGUIDlg w(HostLogin{host.address().toStdString(), "admin", "123456", 0}, seams);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString notice = QString::fromUtf8(noDecoder ? kNoDecoderText : kNoVideoOutputText);
    QVERIFY(notice.contains(QString::fromLatin1(missing)));
    QTRY_COMPARE_WITH_TIMEOUT(w.videoArea()->text(), notice, 20000);
    QCOMPARE(w.previewProblem(),
             noDecoder ? PreviewProblem::NoDecoder : PreviewProblem::NoVideoOutput);
    QCOMPARE(w.state().playing, 1);
    const QString artifacts = QStringLiteral(TAVRIN_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    test::GrabVideo(w).save(
        artifacts +
        QStringLiteral("/console-preview-without-%1.png").arg(QString::fromLatin1(missing)));
    // Nothing a retry mends: 停止 empties the area, 开始 says it again at once.
    ui::Control<QPushButton>(&w, IDC_STOP)->click();
    QCOMPARE(w.videoArea()->text(), QString());
    ui::Control<QPushButton>(&w, IDC_START)->click();
    QCOMPARE(w.videoArea()->text(), notice);
    QVERIFY(boxes.boxes.empty());
}

QTEST_MAIN(PreviewModulesTest)
#include "preview_modules_test.moc"
